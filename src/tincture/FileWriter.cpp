/*
 * Gives format writers their shared checks and an optional binding to one target: after
 * replaceOnly, replacingFile and replacedPath ignore the path they are given, so the new file and
 * the old metadata concern the same file.
 */
#include "tincture/FileWriter.h"

#include "tincture/Image.h"
#include "util/Assert.h"

#include <stdexcept>

namespace hm {

void FileWriter::write(const boost::intrusive_ptr<const Image>&) {}

void FileWriter::checkCanWrite(const Image&) const {}

void FileWriter::replaceOnly(std::string target, std::optional<util::FileStamp> stamp)
{
    boundTarget_ = std::move(target);
    boundStamp_ = stamp;
}

ReplacingFile FileWriter::replacingFile(const std::string& path) const
{
    // The target alone decides: bound without a stamp is still bound.
    if (boundTarget_)
        return ReplacingFile(*boundTarget_, boundStamp_);
    return ReplacingFile(path);
}

// The result refers to the member or to the caller's string, so it must not outlive either.
const std::string& FileWriter::replacedPath(const std::string& path) const noexcept
{
    return boundTarget_ ? *boundTarget_ : path;
}

void FileWriter::checkWritable(const boost::intrusive_ptr<const Image>& image)
{
    HM_ASSERT(image);
    HM_ASSERT(image->samples() != nullptr);
    const Rect& b = image->bounds();
    HM_ASSERT_F(!b.empty(), " size %lldx%lld", static_cast<long long>(b.width()), static_cast<long long>(b.height()));
}

void FileWriter::checkSize(const Image& image, const std::string& path, const char* format, std::int64_t maxSide,
                           const char* instead)
{
    const Rect& b = image.bounds();
    // The limit is inclusive: with maxSide 100, 100 x 50 passes and 101 x 50 throws.
    if (b.width() <= maxSide && b.height() <= maxSide)
        return;
    throw std::runtime_error("cannot write \"" + path + "\" as " + format + ": the picture is " +
                             std::to_string(b.width()) + " x " + std::to_string(b.height()) + " pixels and " + format +
                             " holds at most " + std::to_string(maxSide) + " a side; " + instead);
}

} // namespace hm

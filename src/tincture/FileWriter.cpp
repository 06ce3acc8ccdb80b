#include "tincture/FileWriter.h"

#include "tincture/Image.h"
#include "util/Assert.h"

namespace hm {

void FileWriter::write(const boost::intrusive_ptr<const Image>&) {}

void FileWriter::checkCanWrite(const Image&) const {}

void FileWriter::checkWritable(const boost::intrusive_ptr<const Image>& image, std::int64_t maxSide)
{
    HM_ASSERT(image);
    HM_ASSERT(image->samples() != nullptr);
    const Rect& b = image->bounds();
    HM_ASSERT_F(!b.empty() && b.width() <= maxSide && b.height() <= maxSide, " size %lldx%lld",
                static_cast<long long>(b.width()), static_cast<long long>(b.height()));
}

} // namespace hm

/*
 * Opens or adopts a stdio stream and closes it at most once; streamSize measures by seeking to the
 * end and back.
 */
#include "tincture/StdioFile.h"

#include "util/PathHelper.h"
#include "util/RegularFile.h"

#include <sys/types.h>

namespace hm {

StdioFile::StdioFile(const std::wstring& path, const char* mode) : path_(path)
{
    file_ = util::openRegularStream(PathHelper::narrow(path_), mode, error_);
}

StdioFile::StdioFile(std::FILE* adopted, const std::wstring& path) noexcept
    : path_(path), file_(adopted)
{
    if (adopted == nullptr)
        error_ = std::make_error_code(std::errc::invalid_argument);
}

StdioFile::~StdioFile() { close(); }

std::string StdioFile::narrowPath() const { return PathHelper::narrow(path_); }

void StdioFile::close() noexcept
{
    if (file_ != nullptr) {
        std::fclose(file_);
        // Cleared so that the destructor's own close() does not hand fclose a closed stream.
        file_ = nullptr;
    }
}

std::uint64_t streamSize(std::FILE* stream) noexcept
{
    const off_t here = ::ftello(stream);
    if (here < 0 || ::fseeko(stream, 0, SEEK_END) != 0)
        return 0;
    // Checked only after the seek back, so a failure here still returns the caller to the old
    // position.
    const off_t end = ::ftello(stream);
    ::fseeko(stream, here, SEEK_SET);
    return end < 0 ? 0 : std::uint64_t(end);
}

} // namespace hm

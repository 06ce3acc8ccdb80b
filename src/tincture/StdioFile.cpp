#include "tincture/StdioFile.h"

#include "util/PathHelper.h"

#include <cerrno>

namespace hm {

StdioFile::StdioFile(const std::wstring& path, const char* mode) : path_(path)
{
    errno = 0;
    file_ = std::fopen(PathHelper::narrow(path_).c_str(), mode);
    if (file_ == nullptr)
        error_ = errno != 0 ? errno : EIO;
}

StdioFile::StdioFile(std::FILE* adopted, const std::wstring& path) noexcept
    : path_(path), file_(adopted), error_(adopted == nullptr ? EINVAL : 0)
{
}

StdioFile::~StdioFile() { close(); }

std::string StdioFile::narrowPath() const { return PathHelper::narrow(path_); }

void StdioFile::close() noexcept
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

} // namespace hm

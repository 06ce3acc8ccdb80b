/*
 * Ties a file on disk to an object that owns both its descriptor and its name, and whose
 * destructor removes the file unless keep has run. The factories open it, write and truncate keep
 * size_ in step with the contents, and close tells whether everything succeeded. The first error
 * sticks in error_ and makes later writes and truncates refuse, so a caller can ask once at the
 * end.
 */
#include "downloader/impl/DownloadFile.h"

#include "util/RegularFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace hm {

DownloadFile DownloadFile::createTemporary(const std::filesystem::path& folder)
{
    // A database engine reads the files beside a database as part of it: in a shared
    // folder anyone could put them there and so rewrite what the server sent.
    std::string pattern = (folder / "hm-list-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "couldn't create a folder in " + folder.string());
    const std::filesystem::path path = std::filesystem::path(pattern) / "available.db";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        ::rmdir(pattern.c_str());
        throw std::system_error(err, std::generic_category(), "couldn't create a file in " + pattern);
    }
    DownloadFile file(path, fd);
    file.companions_ = true;
    return file;
}

DownloadFile DownloadFile::create(const std::filesystem::path& path)
{
    std::error_code error;
    util::FileDescriptor fd = util::openRegularFile(path.string(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, error, 0644);
    if (error)
        throw std::system_error(error, "couldn't open file " + path.string());
    return DownloadFile(path, fd.release());
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), size_(other.size_), error_(other.error_), kept_(other.kept_),
      companions_(other.companions_)
{
    // The moved-from object must neither close the descriptor nor remove the file: both now belong
    // to the new one.
    other.fd_ = -1;
    other.kept_ = true;
}

DownloadFile::~DownloadFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!kept_) {
        ::unlink(path_.c_str());
        // A read-only reader of a WAL-mode file makes these and cannot remove them.
        if (companions_) {
            for (const char* suffix : {"-wal", "-shm", "-journal"})
                ::unlink((path_.string() + suffix).c_str());
            ::rmdir(path_.parent_path().c_str());
        }
    }
}

bool DownloadFile::write(const char* data, size_t n)
{
    if (error_ || fd_ < 0)
        return false;
    while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write of zero bytes sets no errno; ENOSPC makes error_ nonzero, so that later
            // writes refuse.
            error_ = w < 0 ? errno : ENOSPC;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
        size_ += static_cast<uint64_t>(w);
    }
    return true;
}

bool DownloadFile::truncate()
{
    if (error_ || fd_ < 0)
        return false;
    // ftruncate leaves the file offset where it was: without the seek the next write would leave a
    // gap of zeros before its data.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        error_ = errno;
        return false;
    }
    size_ = 0;
    return true;
}

bool DownloadFile::close()
{
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && !error_)
            error_ = errno;
        // Cleared even after a failed close, so that the destructor does not close the same number
        // again.
        fd_ = -1;
    }
    return error_ == 0;
}

void DownloadFile::keep(const std::filesystem::path& to)
{
    if (!to.empty()) {
        // When the rename throws, kept_ is still false and the destructor removes the file at its
        // old path.
        std::filesystem::rename(path_, to);
        path_ = to;
    }
    kept_ = true;
}

} // namespace hm

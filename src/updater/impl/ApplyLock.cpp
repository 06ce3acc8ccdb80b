#include "updater/impl/ApplyLock.h"

#include "updater/impl/QuotedPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace hm {

ApplyLock::ApplyLock(const std::filesystem::path& packageDb)
{
    std::filesystem::path path = packageDb;
    path += ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw std::system_error(errno, std::system_category(), "cannot open the lock " + quotedPath(path));
    int rc;
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd_);
        if (err == EWOULDBLOCK)
            throw std::runtime_error("another update is applying packages to these folders (it holds "
                                     + quotedPath(path) + "); run this again when it has finished");
        throw std::system_error(err, std::system_category(), "cannot lock " + quotedPath(path));
    }
}

ApplyLock::~ApplyLock() { ::close(fd_); }

} // namespace hm

/*
 * Opens the lock file beside the package database, takes a flock on it without waiting, then
 * checks that the path still names the locked file and starts over if it does not. The open
 * descriptor carries the lock from the constructor to the destructor, which closes it. removeFile
 * makes the same check before it unlinks.
 */
#include "updater/impl/ApplyLock.h"

#include "updater/impl/QuotedPath.h"
#include "util/RegularFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace hm {

ApplyLock::ApplyLock(const std::filesystem::path& packageDb) : path_(packageDb)
{
    // Appends to the file name itself: "package.db" becomes "package.db.lock".
    path_ += ".lock";
    // Each removal of the file needs an uninstall that held it, so a few tries suffice.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::error_code error;
        // release() leaves the raw descriptor to this class. The destructor does not run when a
        // constructor throws, so the failures after a successful open close it themselves.
        fd_ = util::openRegularFile(path_.native(), O_RDWR | O_CREAT | O_NOFOLLOW, error, 0644).release();
        if (error == std::errc::too_many_symbolic_link_levels)
            throw std::runtime_error("The lock file " + quotedPath(path_)
                                     + " is a symbolic link, not the lock the installer and the updater keep beside "
                                       "the package database; nothing was installed. Remove the link and run this "
                                       "again.");
        if (error == std::errc::is_a_directory)
            throw std::runtime_error("The lock file " + quotedPath(path_)
                                     + " is a folder, not the lock the installer and the updater keep beside the "
                                       "package database; nothing was installed. Remove the folder and run this "
                                       "again.");
        if (error == util::RegularFileError::notRegular)
            throw std::runtime_error("The lock file " + quotedPath(path_)
                                     + " is not a regular file, so not the lock the installer and the updater keep "
                                       "beside the package database; nothing was installed. Remove it and run this "
                                       "again.");
        if (error)
            throw std::system_error(error, "cannot open the lock " + quotedPath(path_));
        int rc;
        do
            rc = ::flock(fd_, LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // Saved first, since close may overwrite errno.
            const int err = errno;
            ::close(fd_);
            if (err == EWOULDBLOCK)
                throw ApplyLockHeld("another update is applying packages to these folders (it holds "
                                        + quotedPath(path_) + "); run this again when it has finished");
            throw std::system_error(err, std::system_category(), "cannot lock " + quotedPath(path_));
        }
        // The holder may have unlinked the file between the open and the flock. A lock on that
        // orphan would keep nobody out, as the next run would create and lock a new file at the
        // path.
        if (lockedFileIsAtPath())
            return;
        ::close(fd_);
    }
    throw std::runtime_error("cannot take the lock " + quotedPath(path_) + ": it is removed again and again");
}

ApplyLock::~ApplyLock() { ::close(fd_); }

bool ApplyLock::lockedFileIsAtPath() const noexcept
{
    // Device and inode together identify a file. lstat does not follow a link, so one put at the
    // path counts as another file, and so does a failed call.
    struct stat held {};
    struct stat at {};
    return ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &at) == 0 && held.st_dev == at.st_dev
           && held.st_ino == at.st_ino;
}

void ApplyLock::removeFile() noexcept
{
    // Without the check this could delete a newer file that another run has locked.
    if (lockedFileIsAtPath())
        ::unlink(path_.c_str());
}

} // namespace hm

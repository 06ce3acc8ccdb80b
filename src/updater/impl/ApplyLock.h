#pragma once
// Only one applier at a time works on a product's folders: it holds an exclusive lock on
// "package.db.lock" beside package.db for the whole apply.  The lock is the kernel's
// (flock), so it goes with the process however that ends, a kill included.  A second
// applier is refused rather than made to wait, so that nothing it does (removing a
// killed run's extraction folders) can touch a live run's work.
//
// The file stays, so that every run locks the same one.  Only the uninstall removes it,
// as its very last step and while it still holds it; a run that then gets the lock of
// the removed file sees that the path no longer names it and tries the path again.
//
// flock conflicts between two open files of one process too: the installer's downloader
// holds it while it fetches, and its applier thread after that, never both at once.  So
// a second installer is refused at once rather than fetching into the same files.

#include <filesystem>
#include <stdexcept>

namespace hm {

// Another run holds the lock; what() says so.
class ApplyLockHeld : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ApplyLock {
public:
    // Takes the lock beside packageDb, or throws ApplyLockHeld saying that another run
    // holds it (std::system_error when the file cannot be opened, std::runtime_error
    // naming it when it is a symbolic link, which is never followed).
    explicit ApplyLock(const std::filesystem::path& packageDb);
    ~ApplyLock();
    ApplyLock(const ApplyLock&) = delete;
    ApplyLock& operator=(const ApplyLock&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // Removes the lock file, still holding the lock until destruction.  For the
    // uninstall, once nothing of the product is left to guard.
    void removeFile() noexcept;

private:
    bool lockedFileIsAtPath() const noexcept;

    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace hm

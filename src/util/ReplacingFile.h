#pragma once
// The output of a writer: a new file in the folder of the file it replaces, which takes
// the place of that file only once it is complete.  Until commit() the new file has no
// name (O_TMPFILE; where the file system lacks it, a hidden name whose file only the
// owner may read): nobody else can read a private image while it is written, and a
// process killed while writing leaves nothing behind.  A writer that fails (an
// exception, a full disk, a library error) leaves the old file byte-identical and no
// new entry in the folder.
//
// The new file is locked (an open file description lock) from its creation until the
// rename.  A process killed between giving the new file its name and the rename leaves
// the file there; the next ReplacingFile in that folder removes such files that it can
// lock (hidden files of our naming only, the user's own regular files): never a file
// that a writer still holds, whatever pid namespace or machine it runs in.  Where the
// file system keeps no locks, leftovers stay.
//
// Refused as a plain write would refuse them, root included (whose rights would let the
// write through): a file the user may not write (read-only, or another user's), and a
// path that is no regular file.  A symbolic link replaces the link's target; a link to
// nothing or a loop of links is refused.  The new file gets the old file's permission
// bits, its group where the process may set it, its owner where allowed (root) and its
// extended attributes (a viewer's user.rating, an ACL; one of the user's own that the
// new file cannot take fails the commit, others are passed over with a log line); a
// new path gets the permissions the umask gives a new file.  The old file's other
// names (hard links) keep the old bytes: the file is replaced, not rewritten.
//
// A write may be bound to the file a reader opened (its resolved path and FileStamp): a
// file changed or replaced since, or gone, is then not written over (FileChanged), at
// the start and again just before the rename.
//
// One object per write, on one thread.

#include "util/RegularFile.h"

#include <boost/noncopyable.hpp>

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

namespace hm {

// The file to replace is no longer the one that was read: another program changed,
// replaced or removed it.  Nothing was written.
struct FileChanged : std::runtime_error {
    explicit FileChanged(const std::string& what, bool gone = false) : std::runtime_error(what), removed(gone) {}
    bool removed;  // no file is there any more
};

class ReplacingFile : private boost::noncopyable {
public:
    // The system calls behind the new file; tests replace them to stage a full disk, a
    // failed sync or rename, or a file system without unnamed files.
    struct SystemCalls {
        int (*open)(const char* path, int flags, mode_t mode);
        ssize_t (*write)(int fd, const void* data, std::size_t size);
        int (*fsync)(int fd);
        int (*rename)(const char* from, const char* to);
    };
    static SystemCalls defaultSystemCalls() noexcept;
    // The calls every ReplacingFile made afterwards uses.  Not for concurrent writes.
    static void setSystemCalls(const SystemCalls& calls) noexcept;

    // Checks the path and creates the new file.  Throws std::system_error naming the
    // path and the reason when it may not be replaced or the folder cannot take the
    // new file, std::runtime_error when it names something other than a file.
    explicit ReplacingFile(const std::string& path);
    // Which file a symbolic link at the path stands for: the target it names, or the link
    // itself, whose name then gets the new file (for a file nobody else's link may redirect,
    // such as a backup copy).
    enum class Link { ReplaceTarget, ReplaceName };
    ReplacingFile(const std::string& path, Link link);
    // A write on behalf of the folder's owner by a program of other rights (root in a
    // user's folder): the old file's permission bits are judged as for that user and
    // group, and a new file is given to them.
    struct Owner {
        uid_t user;
        gid_t group;
    };
    ReplacingFile(const std::string& path, Link link, const Owner& onBehalfOf);
    // The file a write to path replaces: the target of a symbolic link there, resolved
    // as the constructor resolves it, else path.  Throws as the constructor does for a
    // link to nothing or a loop of links.
    static std::string targetOf(const std::string& path);
    // Replaces target (a path targetOf gave, not resolved again) only while it is the
    // file of that stamp, or, with none, while there is no file there: else throws
    // FileChanged, here and in commit().
    ReplacingFile(const std::string& target, const std::optional<util::FileStamp>& expected);
    // Without a successful commit: closes the new file and removes any name it has.
    ~ReplacingFile();

    // The new file, open for reading and writing.  Null after commit().
    std::FILE* stream() const noexcept { return stream_; }
    // The file that commit() replaces (the link target for a symbolic link).
    const std::string& targetPath() const noexcept { return target_; }

    // Runs work(), which writes the file through stream().  When it throws after a
    // write to the file failed, that failure is thrown instead (a library reports a
    // full disk in its own words, without the path).
    template <class F>
    void fill(F&& work)
    {
        try {
            work();
        } catch (...) {
            if (writeError_ != 0)
                throwWriteError();
            throw;
        }
    }

    // Flushes the stream, syncs the file to the disk, sets its permissions, closes it
    // and puts it in the target's place.  Throws std::system_error naming the path and
    // the step that failed (a full disk as such); the target is then untouched.
    void commit();
    // After commit(): the file it put in place, as it stood then (none when that could
    // not be read), so that a later write can be bound to it without a look by path.
    const std::optional<util::FileStamp>& written() const noexcept { return written_; }

private:
    static ssize_t cookieRead(void* self, char* data, std::size_t size);
    static ssize_t cookieWrite(void* self, const char* data, std::size_t size);
    static int cookieSeek(void* self, off64_t* offset, int whence);
    static int cookieClose(void* self);

    [[noreturn]] void throwWriteError() const;
    [[noreturn]] void fail(int err, const char* step) const;
    void start(Link link);
    // Throws FileChanged when the target is no longer the expected file.
    void checkUnchanged() const;
    void openNewFile();
    // Locks the new file through a descriptor of its own, which keeps the lock until
    // releaseLock.  0 when locked, or where the file system keeps no locks; EAGAIN when
    // another holds a lock on it (a sweep about to remove it); else the error.
    int holdLock();
    void releaseLock();
    // Gives the unnamed file a fresh hidden name in the folder (the name is set then).
    void linkNewFile();
    void setOwnerAndMode();
    void copyExtendedAttributes();
    void closeStream();

    SystemCalls calls_;
    std::string target_;
    bool bound_ = false;  // to expected_: the file that was read, or no file
    std::optional<util::FileStamp> expected_;
    std::optional<util::FileStamp> written_;
    std::string tempPath_;  // the new file's name, once it has one
    int fd_ = -1;
    int lockFd_ = -1;  // holds the new file's lock until the rename
    std::FILE* stream_ = nullptr;
    int writeError_ = 0;
    bool unnamed_ = false;
    bool hadOriginal_ = false;
    mode_t originalMode_ = 0;
    uid_t originalOwner_ = 0;
    gid_t originalGroup_ = 0;
    std::optional<Owner> onBehalfOf_;
    bool committed_ = false;
};

} // namespace hm

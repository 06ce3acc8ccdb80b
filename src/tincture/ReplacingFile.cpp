/*
 * Replaces a file in one step: the new content goes through a stdio stream into a temporary file
 * beside the target, and commit renames that file over the target. The stream's callbacks work on
 * the object's own descriptor, so write errors are kept there for commit to report. Until the
 * rename succeeds the old file stays as it was, and an object destroyed without a successful
 * commit removes its temporary file.
 */
#include "tincture/ReplacingFile.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace hm {

namespace {

using namespace hm::logging;

ssize_t plainWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int plainFsync(int fd) { return ::fsync(fd); }
int plainRename(const char* from, const char* to) { return std::rename(from, to); }

// The table that new objects copy in their constructor, so a change through setSystemCalls leaves
// objects that already exist with their old calls.
ReplacingFile::SystemCalls& currentCalls()
{
    static ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    return calls;
}

// An err of 0 becomes EIO, because an error code of 0 would read as success.
[[noreturn]] void throwErrno(int err, const std::string& what)
{
    throw std::system_error(err != 0 ? err : EIO, std::generic_category(), what);
}

// Renaming onto a symbolic link would replace the link, so the path it leads to becomes the
// target.
std::string resolveLink(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    // A dangling link is replaced by the file itself.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The rename is done; a folder that cannot be synced only loses durability.
    if (::fsync(fd) != 0)
        HM_LOG(UTIL_WARNING, "ReplacingFile: cannot sync folder ", folder, ": ", std::strerror(errno));
    ::close(fd);
}

} // namespace

ReplacingFile::SystemCalls ReplacingFile::defaultSystemCalls() noexcept { return {plainWrite, plainFsync, plainRename}; }

void ReplacingFile::setSystemCalls(const SystemCalls& calls) noexcept { currentCalls() = calls; }

ReplacingFile::ReplacingFile(const std::string& path) : calls_(currentCalls()), target_(resolveLink(path))
{
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw std::runtime_error("cannot replace \"" + target_ + "\": not a regular file");
        hadOriginal_ = true;
        originalMode_ = st.st_mode & 07777;
        originalOwner_ = st.st_uid;
        originalGroup_ = st.st_gid;
    }

    // The temporary file shares the target's folder because rename works only within one file
    // system. For "/a/b.ovs" the name is like "/a/.b.ovs.01c3f2.tmp".
    const std::string stem = folderOf(target_) + "/." + nameOf(target_) + ".";
    std::random_device seed;
    std::mt19937 random(seed());
    // O_EXCL makes open fail on a name already taken; only that failure draws a new name, up to
    // 101 tries in all.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x.tmp", unsigned(random() & 0xFFFFFF));
        tempPath_ = stem + suffix;
        // 0666 so that a new file gets the permissions the umask allows, as fopen would.
        fd_ = ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100))
            throwErrno(errno, "cannot create a temporary file next to \"" + target_ + "\"");
    }

    const cookie_io_functions_t io = {cookieRead, cookieWrite, cookieSeek, cookieClose};
    stream_ = ::fopencookie(this, "w+", io);
    if (stream_ == nullptr) {
        // The destructor does not run when a constructor throws, so the descriptor and file are
        // released here. errno is saved first, since both calls may change it.
        const int err = errno;
        ::close(fd_);
        ::unlink(tempPath_.c_str());
        throwErrno(err, "cannot open a stream on \"" + tempPath_ + "\"");
    }
    HM_LOG(UTIL_INFO, "ReplacingFile ", target_, " via ", tempPath_);
}

ReplacingFile::~ReplacingFile()
{
    closeStream();
    if (!committed_ && !tempPath_.empty() && ::unlink(tempPath_.c_str()) != 0 && errno != ENOENT)
        HM_LOG(UTIL_WARNING, "ReplacingFile: cannot remove ", tempPath_, ": ", std::strerror(errno));
}

void ReplacingFile::closeStream()
{
    // fclose reaches cookieClose, which sets fd_ to -1, so the close below acts only on a
    // descriptor left without a stream.
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The order matters: flush, sync, owner and mode, close, then rename, so the target's name never
// leads to content that was not yet synced. A failure in flush, sync, close or rename throws with
// committed_ still false. The stream is gone after the close, so a second call throws
// std::logic_error.
void ReplacingFile::commit()
{
    if (stream_ == nullptr)
        throw std::logic_error("ReplacingFile::commit without an open stream");
    // writeError_ holds the cause of the first failed write, while errno may have changed since
    // then.
    if (std::fflush(stream_) != 0 || std::ferror(stream_))
        throwErrno(writeError_ != 0 ? writeError_ : errno, "cannot write \"" + target_ + "\"");
    if (calls_.fsync(fd_) != 0)
        throwErrno(errno, "cannot sync \"" + target_ + "\"");
    // The owner is set before the mode, since changing the owner can clear the set-user-ID and
    // set-group-ID bits.
    if (hadOriginal_) {
        // Best effort: only the owner or root may hand the file on.
        if (::fchown(fd_, originalOwner_, originalGroup_) != 0)
            HM_LOG(UTIL_INFO, "ReplacingFile: keeps the writer's owner for ", target_);
        if (::fchmod(fd_, originalMode_) != 0)
            HM_LOG(UTIL_WARNING, "ReplacingFile: cannot keep the permissions of ", target_);
    }
    std::FILE* stream = stream_;
    // Cleared before fclose, because the stream is gone even when fclose fails and the destructor
    // must not close it again.
    stream_ = nullptr;
    const int closed = std::fclose(stream);  // closes fd_ through cookieClose
    if (closed != 0)
        throwErrno(errno, "cannot close \"" + target_ + "\"");
    if (calls_.rename(tempPath_.c_str(), target_.c_str()) != 0)
        throwErrno(errno, "cannot replace \"" + target_ + "\"");
    committed_ = true;
    syncFolder(folderOf(target_));
    HM_LOG(UTIL_INFO, "ReplacingFile ", target_, " replaced");
}

ssize_t ReplacingFile::cookieRead(void* self, char* data, std::size_t size)
{
    auto* file = static_cast<ReplacingFile*>(self);
    for (;;) {
        const ssize_t n = ::read(file->fd_, data, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Repeats partial writes until all is written. If 4 of 10 bytes go out and the next write fails,
// the cause is kept and 4 is returned.
ssize_t ReplacingFile::cookieWrite(void* self, const char* data, std::size_t size)
{
    auto* file = static_cast<ReplacingFile*>(self);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = file->calls_.write(file->fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is recorded as a full disk.
            if (file->writeError_ == 0)
                file->writeError_ = n < 0 ? errno : ENOSPC;
            // stdio marks the stream failed on a short count.
            return static_cast<ssize_t>(done);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// stdio expects the new position, counted from the start of the file, back in *offset.
int ReplacingFile::cookieSeek(void* self, off64_t* offset, int whence)
{
    auto* file = static_cast<ReplacingFile*>(self);
    const off64_t at = ::lseek64(file->fd_, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

// fd_ becomes -1 even when close fails, so that closeStream does not close the same number twice.
int ReplacingFile::cookieClose(void* self)
{
    auto* file = static_cast<ReplacingFile*>(self);
    const int result = ::close(file->fd_);
    file->fd_ = -1;
    return result;
}

} // namespace hm

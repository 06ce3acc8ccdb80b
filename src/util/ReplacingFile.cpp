#include "util/ReplacingFile.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace hm {

namespace {

using namespace hm::logging;

int plainOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t plainWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int plainFsync(int fd) { return ::fsync(fd); }
int plainRename(const char* from, const char* to) { return std::rename(from, to); }

ReplacingFile::SystemCalls& currentCalls()
{
    static ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    return calls;
}

// The words for the failures a user can mend; system_error adds the system's text.
const char* reasonOf(int err)
{
    switch (err) {
    case ENOSPC: return ": the disk is full";
    case EDQUOT: return ": the disk quota is used up";
    case EFBIG: return ": the file size limit is reached";
    case EROFS: return ": the file system is read-only";
    default: return "";
    }
}

[[noreturn]] void throwFileError(int err, const std::string& what)
{
    err = err != 0 ? err : EIO;
    throw std::system_error(err, std::generic_category(), what + reasonOf(err));
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string resolveLink(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    // Writing through it would put a new file in the link's place.
    const int err = errno;
    const char* what = err == ELOOP    ? ": it is a loop of symbolic links"
                       : err == ENOENT ? ": it is a symbolic link to a missing file"
                                       : ": its symbolic link cannot be followed";
    throw std::system_error(err, std::generic_category(), "cannot write " + quoted(path) + what);
}

bool inGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? std::size_t(n) : 0);
    const int got = n > 0 ? ::getgroups(n, groups.data()) : 0;
    for (int i = 0; i < got; ++i)
        if (groups[std::size_t(i)] == group)
            return true;
    return false;
}

// The permission bits alone, as the kernel judges a user without special rights.
bool modeLetsWrite(const struct stat& st, const std::optional<ReplacingFile::Owner>& onBehalfOf)
{
    if (st.st_uid == (onBehalfOf ? onBehalfOf->user : ::geteuid()))
        return (st.st_mode & S_IWUSR) != 0;
    if (onBehalfOf ? st.st_gid == onBehalfOf->group : inGroup(st.st_gid))
        return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// Refuses what a plain write would refuse.  Root passes the kernel's check for any
// file, so for root the permission bits decide: a read-only file stays read-only.
void checkWritable(const std::string& target, const struct stat& st,
                   const std::optional<ReplacingFile::Owner>& onBehalfOf)
{
    int err = 0;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        err = errno;
    else if (::geteuid() == 0 && !modeLetsWrite(st, onBehalfOf))
        err = EACCES;
    if (err == 0)
        return;
    std::string what = "cannot write " + quoted(target);
    const uid_t writer = onBehalfOf ? onBehalfOf->user : ::geteuid();
    if (err == EACCES)
        what += st.st_uid == writer ? ": the file is read-only" : ": the file belongs to another user";
    throwFileError(err, what);
}

// umask() would change the mask of every thread in passing; the kernel reports it here.
mode_t currentUmask()
{
    mode_t mask = 077;  // unknown: the new file stays private
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = value & 0777;
                break;
            }
        std::fclose(status);
    }
    return mask;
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

// A hidden new file is named ".<name>.<maker>-<random>.tmp", the maker being the
// process: its pid, its start time and its host, for a person who finds one.  Whether
// its maker still works on it is told by its lock alone (a pid means nothing in another
// pid namespace, nor a host name that containers share): a writer holds an open file
// description lock on its new file from its creation until the rename.  A kill between
// the link and the rename leaves the name; the next write into the folder removes it,
// once the lock has gone with the killed process.
struct Maker {
    long pid = 0;
    unsigned long long start = 0;  // 0: not known
    unsigned host = 0;
};

constexpr const char* kTempSuffix = ".tmp";

// The start time of a process in clock ticks since boot, 0 when it cannot be read.
unsigned long long startTimeOf(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::FILE* stat = std::fopen(path, "re");
    if (stat == nullptr)
        return 0;
    char text[1024];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[n] = '\0';
    // The command name in parentheses may hold anything; field 22 counts from after it.
    const char* at = std::strrchr(text, ')');
    unsigned long long start = 0;
    for (int field = 2; at != nullptr && field < 22; ++field)
        at = std::strchr(at + 1, ' ');
    if (at == nullptr || std::sscanf(at, " %llu", &start) != 1)
        return 0;
    return start;
}

unsigned thisHost()
{
    static const unsigned host = [] {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        unsigned hash = 2166136261u;  // FNV-1a
        for (const char* c = name; *c != '\0'; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        return hash;
    }();
    return host;
}

// Asked afresh for every name: a forked child is a maker of its own.
Maker thisProcess()
{
    const long pid = long(::getpid());
    return {pid, startTimeOf(pid), thisHost()};
}

// The part of a hidden name that names its maker, without the random digits.
std::string makerTag(const Maker& m)
{
    char tag[64];
    std::snprintf(tag, sizeof tag, "%ld-%llu-%08x-", m.pid, m.start, m.host);
    return tag;
}

// The maker written into a hidden name, when the name is one of ours.
std::optional<Maker> makerOf(const std::string& name)
{
    const std::size_t suffix = std::strlen(kTempSuffix);
    if (name.size() <= suffix || name[0] != '.' || name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
        return std::nullopt;
    const std::string stem = name.substr(0, name.size() - suffix);
    const std::size_t dot = stem.rfind('.');
    if (dot == 0 || dot == std::string::npos)
        return std::nullopt;
    const std::string tag = stem.substr(dot + 1);
    Maker m;
    unsigned random = 0;
    if (std::sscanf(tag.c_str(), "%ld-%llu-%x-%x", &m.pid, &m.start, &m.host, &random) != 4 || m.pid <= 0 ||
        m.pid > INT_MAX)
        return std::nullopt;
    // Only the form we write: a user's ".notes.1-2-3-4.tmp" is not ours.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06x", random);
    if (tag != makerTag(m) + digits)
        return std::nullopt;
    return m;
}

// An open file description lock on the whole file: held by every descriptor of that
// open file, taken by nobody else while it lasts, this process's other opens included,
// and gone with the last of them (also when the process is killed).  0, or the error:
// EAGAIN (or EACCES) while another holds a conflicting one, ENOLCK or EINVAL where the
// file system keeps no locks.
int lockWhole(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

bool heldByAnother(int err) { return err == EAGAIN || err == EACCES; }

// The leftover `name` opened and locked, so that no writer can take it while it is
// removed; -1 while its writer holds it, when no lock can be had there (a writer there
// may be at work unlocked) or when the name no longer is that file.
int lockLeftover(int dirFd, const std::string& name)
{
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened, named;
    const int err = lockWhole(fd, F_RDLCK);
    if (err != 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() ||
        ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != opened.st_ino ||
        named.st_dev != opened.st_dev) {
        if (err != 0 && !heldByAnother(err))
            HM_LOG(UTIL_INFO, "ReplacingFile: no lock on ", name, " (", std::strerror(err), "); kept");
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the hidden files of writers that died before their rename: our naming, our
// user's regular files that no writer holds locked.  Anything else stays.
void removeStaleTemporaries(const std::string& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!makerOf(name))
            continue;
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            stale.push_back(name);
    }
    for (const std::string& name : stale) {
        // Held until the name is gone: a writer that made a file of this name meanwhile
        // cannot take its lock, and makes another.
        const int locked = lockLeftover(dirFd, name);
        if (locked < 0)
            continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            HM_LOG(UTIL_NOTICE, "ReplacingFile: removed the leftover ", folder, "/", name);
        else if (errno != ENOENT)
            HM_LOG(UTIL_WARNING, "ReplacingFile: cannot remove the leftover ", folder, "/", name, ": ",
                   std::strerror(errno));
        ::close(locked);
    }
    ::closedir(dir);
}

// Calls create(name) with fresh hidden names next to the target until one is free;
// returns the name, or "" with errno set when creation failed otherwise.
template <class Create>
std::string createWithFreshName(const std::string& target, Create&& create)
{
    const std::string maker = makerTag(thisProcess());
    // The target's name is cut where the whole would pass the longest name allowed.
    const std::size_t room = NAME_MAX - (2 + maker.size() + 6 + std::strlen(kTempSuffix));
    const std::string stem = folderOf(target) + "/." + nameOf(target).substr(0, room) + "." + maker;
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x%s", unsigned(random() & 0xFFFFFF), kTempSuffix);
        const std::string name = stem + suffix;
        if (create(name))
            return name;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// The names of the extended attributes of the file at `path`, each ended by a zero;
// empty where it has none or the file system keeps none.
std::vector<char> attributeNames(const std::string& path)
{
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(std::size_t(got));
            return names;
        }
        if (errno != ERANGE)  // grown meanwhile: asked again
            return {};
    }
}

// The value of one attribute; none when it went meanwhile.
std::optional<std::vector<char>> attributeValue(const std::string& path, const char* name)
{
    for (;;) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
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

ReplacingFile::SystemCalls ReplacingFile::defaultSystemCalls() noexcept
{
    return {plainOpen, plainWrite, plainFsync, plainRename};
}

void ReplacingFile::setSystemCalls(const SystemCalls& calls) noexcept { currentCalls() = calls; }

ReplacingFile::ReplacingFile(const std::string& path) : ReplacingFile(path, Link::ReplaceTarget) {}

ReplacingFile::ReplacingFile(const std::string& path, Link link)
    : calls_(currentCalls()), target_(link == Link::ReplaceTarget ? resolveLink(path) : path)
{
    start(link);
}

ReplacingFile::ReplacingFile(const std::string& path, Link link, const Owner& onBehalfOf)
    : calls_(currentCalls()), target_(link == Link::ReplaceTarget ? resolveLink(path) : path), onBehalfOf_(onBehalfOf)
{
    start(link);
}

std::string ReplacingFile::targetOf(const std::string& path) { return resolveLink(path); }

ReplacingFile::ReplacingFile(const std::string& target, const std::optional<util::FileStamp>& expected)
    : calls_(currentCalls()), target_(target), bound_(true), expected_(expected)
{
    checkUnchanged();
    // By name: a link put there since is no longer the file, and checkUnchanged said so.
    start(Link::ReplaceName);
}

void ReplacingFile::checkUnchanged() const
{
    struct stat st;
    std::optional<util::FileStamp> now;
    if (::lstat(target_.c_str(), &st) == 0)
        now = util::stampOf(st);
    else if (errno != ENOENT)
        throwFileError(errno, "cannot write " + quoted(target_));
    if (now != expected_) {
        const bool removed = expected_ && !now;
        throw FileChanged(quoted(target_) + (removed ? " was removed" : " was changed or replaced") +
                              " by another program since it was opened",
                          removed);
    }
}

void ReplacingFile::start(Link link)
{
    struct stat st;
    // A link whose name is replaced is no file to keep the bits of: the new file is new.
    const bool linkName = link == Link::ReplaceName && ::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (linkName) {
        HM_LOG(UTIL_INFO, "ReplacingFile ", target_, " replaces a symbolic link by name");
    } else if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw std::runtime_error("cannot replace " + quoted(target_) + ": not a regular file");
        checkWritable(target_, st, onBehalfOf_);
        hadOriginal_ = true;
        originalMode_ = st.st_mode & 07777;
        originalOwner_ = st.st_uid;
        originalGroup_ = st.st_gid;
    } else if (errno != ENOENT) {
        throwFileError(errno, "cannot write " + quoted(target_));
    }

    removeStaleTemporaries(folderOf(target_));
    openNewFile();
    const cookie_io_functions_t io = {cookieRead, cookieWrite, cookieSeek, cookieClose};
    stream_ = ::fopencookie(this, "w+", io);
    if (stream_ == nullptr) {
        const int err = errno;
        closeStream();
        if (!tempPath_.empty())
            ::unlink(tempPath_.c_str());
        releaseLock();
        throwFileError(err, "cannot open a stream on the new file for " + quoted(target_));
    }
    HM_LOG(UTIL_INFO, "ReplacingFile ", target_, unnamed_ ? " via an unnamed file" : " via " + tempPath_);
}

void ReplacingFile::openNewFile()
{
    const std::string what = "cannot create a new file in the folder of " + quoted(target_);
    // Private until commit: the old file's bits may be narrower than the umask's.
    fd_ = calls_.open(folderOf(target_).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        unnamed_ = true;
        // Locked before it has a name: no sweep ever finds it unlocked.
        if (const int err = holdLock(); err != 0) {
            closeStream();
            releaseLock();
            throwFileError(err, what);
        }
        return;
    }
    // Without O_TMPFILE support the kernel or file system answers with one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throwFileError(errno, what);
    tempPath_ = createWithFreshName(target_, [this](const std::string& name) {
        fd_ = calls_.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return false;
        // A sweep may have come between the creation and the lock: it holds the file
        // locked until it has removed it.  Either way the name is given up for another.
        const int err = holdLock();
        struct stat st;
        if (err == 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0)
            return true;
        closeStream();
        releaseLock();
        if (err != 0 && err != EAGAIN) {
            ::unlink(name.c_str());
            errno = err;
            return false;
        }
        errno = EEXIST;
        return false;
    });
    if (tempPath_.empty())
        throwFileError(errno, what);
}

int ReplacingFile::holdLock()
{
    // The stream's descriptor closes before the rename; this one keeps the lock past it.
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lockFd_ < 0)
        return errno;
    const int err = lockWhole(lockFd_, F_WRLCK);
    if (heldByAnother(err)) {
        releaseLock();
        return EAGAIN;
    }
    // Nor can a sweep lock it then, so none removes it.
    if (err != 0)
        HM_LOG(UTIL_INFO, "ReplacingFile: no lock on the new file for ", target_, ": ", std::strerror(err));
    return 0;
}

void ReplacingFile::releaseLock()
{
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

ReplacingFile::~ReplacingFile()
{
    closeStream();
    if (!committed_ && !tempPath_.empty() && ::unlink(tempPath_.c_str()) != 0 && errno != ENOENT)
        HM_LOG(UTIL_WARNING, "ReplacingFile: cannot remove ", tempPath_, ": ", std::strerror(errno));
    releaseLock();
}

void ReplacingFile::closeStream()
{
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void ReplacingFile::throwWriteError() const { fail(writeError_, "write"); }

void ReplacingFile::fail(int err, const char* step) const
{
    throwFileError(err, std::string("cannot ") + step + " " + quoted(target_));
}

void ReplacingFile::commit()
{
    if (stream_ == nullptr)
        throw std::logic_error("ReplacingFile::commit without an open stream");
    if (std::fflush(stream_) != 0 || std::ferror(stream_))
        fail(writeError_ != 0 ? writeError_ : errno, "write");
    if (calls_.fsync(fd_) != 0)
        fail(errno, "sync");
    setOwnerAndMode();
    if (unnamed_)
        linkNewFile();
    if (struct stat st {}; ::fstat(fd_, &st) == 0)
        written_ = util::stampOf(st);
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0)  // closes fd_ through cookieClose
        fail(errno, "close");
    // The new file took its time: the old one may have been changed meanwhile.
    if (bound_)
        checkUnchanged();
    if (calls_.rename(tempPath_.c_str(), target_.c_str()) != 0)
        fail(errno, "replace");
    committed_ = true;
    releaseLock();
    syncFolder(folderOf(target_));
    HM_LOG(UTIL_INFO, "ReplacingFile ", target_, " replaced");
}

void ReplacingFile::copyExtendedAttributes()
{
    const std::vector<char> names = attributeNames(target_);
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        const std::optional<std::vector<char>> value = attributeValue(target_, name);
        if (!value || ::fsetxattr(fd_, name, value->data(), value->size(), 0) == 0)
            continue;
        // The user's own are the user's data; the others are the system's to give.
        if (std::strncmp(name, "user.", 5) == 0)
            throwFileError(errno, "cannot keep the extended attribute " + std::string(name) + " of " + quoted(target_));
        HM_LOG(UTIL_NOTICE, "ReplacingFile: cannot keep the extended attribute ", name, " of ", target_, ": ",
               std::strerror(errno));
    }
}

void ReplacingFile::setOwnerAndMode()
{
    if (hadOriginal_) {
        // Only root may hand the file back to its owner; the group may be kept by anyone
        // who belongs to it.
        const bool owner = ::fchown(fd_, originalOwner_, originalGroup_) == 0;
        if (!owner && ::fchown(fd_, static_cast<uid_t>(-1), originalGroup_) != 0)
            HM_LOG(UTIL_NOTICE, "ReplacingFile: cannot keep the group of ", target_);
        if (!owner && originalOwner_ != ::geteuid())
            HM_LOG(UTIL_NOTICE, "ReplacingFile: ", target_, " is now owned by this user");
        // After fchown, which would clear a file capability.
        copyExtendedAttributes();
    } else if (onBehalfOf_ && ::fchown(fd_, onBehalfOf_->user, onBehalfOf_->group) != 0) {
        fail(errno, "give the new file to the owner of the folder of");
    }
    // After fchown, which clears the set-id bits.
    const mode_t mode = hadOriginal_ ? originalMode_ : 0666 & ~currentUmask();
    if (::fchmod(fd_, mode) != 0)
        fail(errno, "set the permissions of");
}

void ReplacingFile::linkNewFile()
{
    // linkat of the descriptor itself needs a capability; its /proc name does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    tempPath_ = createWithFreshName(target_, [&](const std::string& name) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        return errno == ENOENT && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    });
    if (tempPath_.empty())
        fail(errno, "replace");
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

ssize_t ReplacingFile::cookieWrite(void* self, const char* data, std::size_t size)
{
    auto* file = static_cast<ReplacingFile*>(self);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = file->calls_.write(file->fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (file->writeError_ == 0)
                file->writeError_ = n < 0 ? errno : ENOSPC;
            // stdio marks the stream failed on a short count.
            return static_cast<ssize_t>(done);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int ReplacingFile::cookieSeek(void* self, off64_t* offset, int whence)
{
    auto* file = static_cast<ReplacingFile*>(self);
    const off64_t at = ::lseek64(file->fd_, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int ReplacingFile::cookieClose(void* self)
{
    auto* file = static_cast<ReplacingFile*>(self);
    const int result = ::close(file->fd_);
    file->fd_ = -1;
    return result;
}

} // namespace hm

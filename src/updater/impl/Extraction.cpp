#include "updater/impl/Extraction.h"

#include "util/UserFolder.h"

#include "updater/impl/PackageDestination.h"
#include "updater/impl/QuotedPath.h"
#include "util/RegularFile.h"

#include <unzip.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnzipPrefix = ".hm-unzip-";
constexpr std::size_t kChunk = 262144;
// A link's target is a path, and no path is longer.
constexpr std::uint64_t kMaxLinkTarget = 4096;

std::atomic<FreeSpaceProbe> freeSpaceProbe{&systemFreeSpace};

int systemRename(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    return ::renameat2(fromDir, from, toDir, to, flags);
}
std::atomic<RenameCall> renameCall{&systemRename};

// What a file system without renameat2's flags answers (network and many FUSE ones).
bool flagUnsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP;
}

[[noreturn]] void failErrno(int err, const std::string& what)
{
    throw std::system_error(err, std::system_category(), what);
}

class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept
    {
        reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // A close that reports a deferred write error.
    void close(const std::string& what)
    {
        if (::close(release()) != 0)
            failErrno(errno, "cannot close " + what);
    }

private:
    int fd_;
};

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOSPC || errno == EDQUOT)
                failErrno(errno, "disk full writing " + quotedPath(path));
            failErrno(errno, "cannot write " + quotedPath(path));
        }
        if (n == 0)
            failErrno(EIO, "short write to " + quotedPath(path));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string randomHexGroups()
{
    std::random_device rd;
    std::string s;
    for (int group = 0; group < 4; ++group) {
        if (group)
            s += '-';
        for (int i = 0; i < 4; ++i)
            s += "0123456789abcdef"[rd() & 15];
    }
    return s;
}

// The names in the open folder dirFd; none when it cannot be listed.
std::vector<std::string> namesIn(int dirFd)
{
    std::vector<std::string> names;
    const int own = ::dup(dirFd);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

// Removes name in dirFd with all it holds, following no link; what cannot go stays.
void removeTreeAt(int dirFd, const std::string& name) noexcept
{
    Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() < 0) {
        ::unlinkat(dirFd, name.c_str(), 0);
        return;
    }
    try {
        for (const auto& inner : namesIn(sub.get()))
            removeTreeAt(sub.get(), inner);
    } catch (...) {
        // left for the next run
    }
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

// Whether name in dirFd is there at all, a dangling link included.
bool existsAt(int dirFd, const std::string& name)
{
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Why the entry at (name in dirFd) cannot be opened as a folder: a link is never
// followed, and is not called a file.
std::string notAFolder(int dirFd, const std::string& name, const std::string& what)
{
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return what + " is a symbolic link, which is not followed";
    return what + " is a file, not a folder";
}

// What a killed extraction left in parent: its folders, old or new content alike.  The
// applier holds its lock, so none of them is a live run's; those that this run's old
// holds go with the rest of its batch.
void removeLeftoverExtractions(int parentFd, const fs::path& parent, const OldEntries* old)
{
    for (const auto& name : namesIn(parentFd))
        if (name.starts_with(kUnzipPrefix) && !(old && old->holds(parent / name)))
            removeTreeAt(parentFd, name);
}

// What a minizip or zlib result says about an archive, in words.
std::string zipProblem(int code)
{
    switch (code) {
    case UNZ_CRCERROR:
        return "its data does not match its checksum";
    case Z_DATA_ERROR:
        return "its compressed data is corrupt";
    case UNZ_BADZIPFILE:
        return "its structure is damaged";
    case UNZ_ERRNO:
        return "it cannot be read";
    default:
        return "it cannot be read";
    }
}

// A damaged archive, or a damaged entry of it (name), as the package's failure.
[[noreturn]] void zipFailed(const fs::path& zip, int code, const std::string& name = {})
{
    const std::string what = name.empty() ? "the archive " + quotedPath(zip)
                                          : "the entry " + quotedText(name) + " of the archive " + quotedPath(zip);
    throw std::runtime_error(what + " is damaged: " + zipProblem(code) + " (zip error " + std::to_string(code) + ")");
}

// The archive under minizip; closed on every path.
class Archive {
public:
    // Through the descriptor's own name, the very file that was opened (and checked).
    Archive(const fs::path& zip, int fd)
        : zip_(zip), zf_(unzOpen64((fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : zip.native()).c_str()))
    {
    }
    ~Archive()
    {
        if (zf_) {
            if (entryOpen_)
                unzCloseCurrentFile(zf_);
            unzClose(zf_);
        }
    }
    unzFile get() const noexcept { return zf_; }
    void openEntry(const std::string& name)
    {
        const int zres = unzOpenCurrentFile(zf_);
        if (zres != UNZ_OK)
            zipFailed(zip_, zres, name);
        entryOpen_ = true;
    }
    // A CRC mismatch of the entry shows here.
    void closeEntry(const std::string& name)
    {
        entryOpen_ = false;
        const int zres = unzCloseCurrentFile(zf_);
        if (zres != UNZ_OK)
            zipFailed(zip_, zres, name);
    }
    void close()
    {
        if (!zf_)
            return;
        const int zres = unzClose(std::exchange(zf_, nullptr));
        if (zres != UNZ_OK)
            zipFailed(zip_, zres);
    }

private:
    fs::path zip_;
    unzFile zf_;
    bool entryOpen_ = false;
};

// minizip takes an end record at offset 0 for one it did not find, and that is just where
// an archive of no entries has it: such an archive is recognised here.
// fd: the archive, opened by the caller through the checked open.
bool isEmptyArchive(int fd)
{
    struct stat st {};
    unsigned char end[22];
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 22 || ::pread(fd, end, sizeof end, 0) != 22)
        return false;
    if (std::memcmp(end, "PK\x05\x06", 4) != 0)
        return false;
    // disk numbers, entry counts, directory size and offset: all zero; a comment may follow
    for (int i = 4; i < 20; ++i)
        if (end[i] != 0)
            return false;
    return st.st_size == 22 + (end[20] | end[21] << 8);
}

struct EntryName {
    std::vector<std::string> parts;  // no empty, "." or ".." part
    bool folder = false;             // the name ends with a separator
};

[[noreturn]] void refuse(const std::string& name, const fs::path& zip, const std::string& why)
{
    throw std::runtime_error("refusing entry " + quotedText(name) + " of " + quotedPath(zip) + ": " + why);
}

// Splits at "/" and "\"; refuses every name that could leave the folder.
EntryName parseEntryName(const std::string& name, const fs::path& zip)
{
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        refuse(name, zip, "it names a drive");
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        refuse(name, zip, "it is absolute");
    EntryName out;
    std::string part;
    auto flush = [&] {
        if (part == "..")
            refuse(name, zip, "it leads outside the folder");
        if (isWorkingName(part))
            refuse(name, zip, "it has a name of the updater's own working files");
        if (!part.empty() && part != ".")
            out.parts.push_back(part);
        part.clear();
    };
    for (char c : name) {
        if (c == '/' || c == '\\')
            flush();
        else
            part += c;
    }
    out.folder = name.empty() || name.back() == '/' || name.back() == '\\';
    flush();
    if (out.parts.empty() && !out.folder)
        refuse(name, zip, "it has no name");
    return out;
}

// A link at folder/parts to target stays inside folder.  ".." may only lead the target:
// after a name it could climb out of wherever another link inside had led.
bool linkTargetInside(const std::vector<std::string>& linkParts, const std::string& target)
{
    if (target.empty() || target[0] == '/' || target[0] == '\\'
        || (target.size() >= 2 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':'))
        return false;
    long depth = static_cast<long>(linkParts.size()) - 1;
    bool named = false;
    std::string part;
    auto step = [&] {
        if (part == "..") {
            if (named)
                return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            named = true;
            ++depth;
        }
        part.clear();
        return depth >= 0;
    };
    for (char c : target) {
        if (c == '/' || c == '\\') {
            if (!step())
                return false;
        } else {
            part += c;
        }
    }
    return step();
}

// The folders of an extraction, opened one part at a time without following a link, so
// that no entry is ever written through one.
class FolderWalker {
public:
    // rootFd is the open folder root, kept open here.
    FolderWalker(const fs::path& root, int rootFd) : root_(root), rootFd_(::dup(rootFd))
    {
        if (rootFd_.get() < 0)
            failErrno(errno, "cannot open " + quotedPath(root));
    }

    // The folder of parts[0, count) for the entry name, created as needed; valid until
    // the next call.  A part that is a link or a file refuses the entry.
    int open(const std::vector<std::string>& parts, std::size_t count, const std::string& name, const fs::path& zip)
    {
        std::vector<std::string> want(parts.begin(), parts.begin() + static_cast<long>(count));
        if (lastFd_.get() >= 0 && want == last_)
            return lastFd_.get();
        Fd cur(::dup(rootFd_.get()));
        fs::path at = root_;
        for (const auto& part : want) {
            at /= part;
            if (::mkdirat(cur.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
                failErrno(errno, "cannot create " + quotedPath(at));
            Fd next(::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0 && (errno == ELOOP || errno == ENOTDIR))
                refuse(name, zip, notAFolder(cur.get(), part, "its folder " + quotedText(part)));
            if (next.get() < 0)
                failErrno(errno, "cannot open folder " + quotedPath(at));
            cur = std::move(next);
        }
        last_ = std::move(want);
        lastFd_ = std::move(cur);
        return lastFd_.get();
    }

private:
    fs::path root_;
    Fd rootFd_;
    std::vector<std::string> last_;
    Fd lastFd_;
};

struct PendingLink {
    std::string name;
    std::vector<std::string> parts;
    std::string target;
};

bool isUnixLink(const unz_file_info64& info)
{
    return (info.version >> 8) == 3 && (info.external_fa >> 28) == 0xA;
}

mode_t entryMode(const unz_file_info64& info)
{
    const bool ownerExec = (info.version >> 8) == 3 && ((info.external_fa >> 16) & 0100) != 0;
    return ownerExec ? 0755 : 0644;
}

std::uint64_t addSaturated(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t mulSaturated(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t p;
    return __builtin_mul_overflow(a, b, &p) ? UINT64_MAX : p;
}

// The hidden name ".<name><suffix>" beside dst (in the open folder dirFd), or, where old
// holds that already (one batch replaces the file again), ".<name><suffix>-2", "-3" and
// so on: each old copy keeps a name of its own until the batch is synced.  Names after
// it are a killed run's.
fs::path hiddenBeside(int dirFd, const fs::path& dst, const std::string& suffix, const OldEntries* old)
{
    const auto name = [&](int k) {
        return dst.parent_path() / ("." + dst.filename().native() + suffix + (k > 1 ? "-" + std::to_string(k) : ""));
    };
    int k = 1;
    while (old && old->holds(name(k)))
        ++k;
    for (int left = k + 1; ::unlinkat(dirFd, name(left).filename().c_str(), 0) == 0; ++left) {
    }
    return name(k);
}

// Where files cannot be exchanged: the old file keeps a second name, the new one replaces
// it in one rename (where the file system has no second names, dst is briefly missing).
// Returns where the old file is now.
fs::path replaceKeepingOld(int dirFd, const fs::path& tmp, const fs::path& dst, const OldEntries* old)
{
    const fs::path kept = hiddenBeside(dirFd, dst, ".hm-old", old);
    const std::string tmpStr = tmp.filename(), dstStr = dst.filename(), keptStr = kept.filename();
    const char* tmpName = tmpStr.c_str();
    const char* dstName = dstStr.c_str();
    const char* keptName = keptStr.c_str();
    if (::unlinkat(dirFd, keptName, 0) != 0 && errno != ENOENT)  // a killed run's
        failErrno(errno, "cannot remove " + quotedPath(kept));
    const bool linked = ::linkat(dirFd, dstName, dirFd, keptName, 0) == 0;
    if (!linked && ::renameat(dirFd, dstName, dirFd, keptName) != 0)
        failErrno(errno, "cannot rename " + quotedPath(dst) + " to " + quotedPath(kept));
    if (::renameat(dirFd, tmpName, dirFd, dstName) != 0) {
        const int err = errno;
        if (linked)
            ::unlinkat(dirFd, keptName, 0);
        else
            ::renameat(dirFd, keptName, dirFd, dstName);
        failErrno(err, "cannot rename " + quotedPath(tmp) + " to " + quotedPath(dst));
    }
    return kept;
}

// Replaces dst, an entry of the open folder dirFd, by a file that fill() writes into a
// hidden sibling, synced first when durable.  Every step is taken relative to dirFd, so
// that no link among dst's folders is followed after dirFd was opened.
template <class Fill>
void replaceFile(int dirFd, const fs::path& dst, mode_t mode, bool keepMode, bool durable, OldEntries* old,
                 Fill&& fill)
{
    const fs::path tmp = hiddenBeside(dirFd, dst, ".hm-copy", old);
    const std::string tmpName = tmp.filename();
    const std::string dstName = dst.filename();
    struct stat existing {};
    const bool replacesFile =
        ::fstatat(dirFd, dstName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode);
    if (keepMode && replacesFile)
        mode = (existing.st_mode & S_IXUSR) ? 0755 : 0644;
    const auto create = [&] {
        return ::openat(dirFd, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    };
    Fd fd(create());
    if (fd.get() < 0 && errno == EEXIST) {
        // a killed run's copy
        if (::unlinkat(dirFd, tmpName.c_str(), 0) != 0 && errno != ENOENT)
            failErrno(errno, "cannot remove " + quotedPath(tmp));
        fd = Fd(create());
    }
    if (fd.get() < 0)
        failErrno(errno, "cannot create " + quotedPath(tmp));
    try {
        fill(fd.get(), tmp);
        if (::fchmod(fd.get(), mode) != 0)
            failErrno(errno, "cannot set permissions of " + quotedPath(tmp));
        if (durable && ::fsync(fd.get()) != 0)
            failErrno(errno, "cannot sync " + quotedPath(tmp));
        fd.close(quotedPath(tmp));
        if (old && replacesFile) {
            // the old file stays whole at tmp's name until old removes it
            if (renameCall.load()(dirFd, tmpName.c_str(), dirFd, dstName.c_str(), RENAME_EXCHANGE) == 0)
                old->add(dirFd, tmp);
            else if (flagUnsupported(errno))
                old->add(dirFd, replaceKeepingOld(dirFd, tmp, dst, old));
            else
                failErrno(errno, "cannot exchange " + quotedPath(tmp) + " with " + quotedPath(dst));
        } else if (::renameat(dirFd, tmpName.c_str(), dirFd, dstName.c_str()) != 0) {
            failErrno(errno, "cannot rename " + quotedPath(tmp) + " to " + quotedPath(dst));
        }
    } catch (...) {
        ::unlinkat(dirFd, tmpName.c_str(), 0);
        throw;
    }
}

// The folder of dst opened as it is, for a caller that gives none.
Fd openParentOf(const fs::path& dst)
{
    const fs::path parent = dst.parent_path().empty() ? fs::path(".") : dst.parent_path();
    Fd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        failErrno(errno, "cannot open " + quotedPath(parent));
    return fd;
}

} // namespace

std::string noRoomText(const std::string& what, std::uint64_t needed, std::uint64_t free, const fs::path& folder)
{
    return "There is not enough room on the disk for " + what + ": it needs " + byteCountText(needed)
           + ", and only " + byteCountText(free) + " are free in " + quotedPath(folder) + ".";
}

std::string byteCountText(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // Tenths of the unit, rounded half up, by integer arithmetic (no locale decides the
    // decimal mark); a count that rounds to 1024 of a unit is shown in the next one.
    std::size_t u = 0;
    unsigned __int128 unit = 1024;
    auto tenthsOf = [&] { return static_cast<std::uint64_t>((static_cast<unsigned __int128>(bytes) * 10 + unit / 2) / unit); };
    std::uint64_t tenths = tenthsOf();
    while (tenths >= 10240 && u + 1 < std::size(units)) {
        ++u;
        unit *= 1024;
        tenths = tenthsOf();
    }
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[u];
}

std::uint64_t systemFreeSpace(const fs::path& folder)
{
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        failErrno(errno, "cannot read the free space of " + quotedPath(folder));
    return mulSaturated(st.f_bavail, st.f_frsize);
}

std::uint64_t blockSizeFor(fs::path folder)
{
    struct statvfs st {};
    while (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) {
        if (errno != ENOENT || folder.empty() || folder == folder.root_path())
            return 4096;
        folder = folder.parent_path();
    }
    const std::uint64_t block = st.f_frsize ? st.f_frsize : st.f_bsize;
    return block ? block : 4096;
}

void setFreeSpaceProbe(FreeSpaceProbe probe) noexcept
{
    freeSpaceProbe = probe ? probe : &systemFreeSpace;
}

void setRenameCall(RenameCall call) noexcept
{
    renameCall = call ? call : &systemRename;
}

namespace {

// Writes a shortcut named link's file name with ".lnk" in the open folder dirFd.
void createShortcutAt(int dirFd, const fs::path& target, const fs::path& link)
{
    fs::path lnk = link;
    lnk.replace_extension(".lnk");
    const fs::path tmp = lnk.parent_path() / ("." + lnk.filename().native() + "." + randomHexGroups());
    // The temporary name means nothing to the user; the link's own and the way out do.
    if (::symlinkat(target.c_str(), dirFd, tmp.filename().c_str()) != 0) {
        const int err = errno;
        const bool refused = err == EACCES || err == EPERM || err == EROFS;
        throw SymlinkFailed("cannot create the link " + quotedPath(lnk) + ": " + std::system_category().message(err)
                            + (refused ? ". Make its folder writable for this user, or run this as a user who may "
                                         "write there"
                                       : ""));
    }
    if (::renameat(dirFd, tmp.filename().c_str(), dirFd, lnk.filename().c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dirFd, tmp.filename().c_str(), 0);
        throw SymlinkFailed("cannot rename the link " + quotedPath(tmp) + " to " + quotedPath(lnk) + ": "
                            + std::system_category().message(err));
    }
}

// "." + the shortcut's name + "." + randomHexGroups(): the name createShortcutAt makes
// the link at before renaming it into place.
bool isShortcutTemporary(std::string_view name, std::string_view lnkName)
{
    constexpr std::size_t kHex = 4 * 4 + 3;
    if (name.size() != 1 + lnkName.size() + 1 + kHex || name[0] != '.' || name.substr(1, lnkName.size()) != lnkName
        || name[1 + lnkName.size()] != '.')
        return false;
    const std::string_view hex = name.substr(name.size() - kHex);
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const char c = hex[i];
        if (i % 5 == 4 ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// unzipFile into folder, open at folderFd; without one (-1) folder is created as needed.
void unzipInto(int verbosity, ZipByteCounters* counters, const fs::path& zip, const fs::path& folder, int folderFd,
               int zipFd)
{
    if (verbosity > 1)
        writeLine(std::cout, "unzip " + quotedPath(zip.filename()) + " into " + quotedPath(folder));

    // minizip would open the archive by name with a blocking open.
    util::FileDescriptor own;
    if (zipFd < 0) {
        own = util::openRegularFile(zip.string(), O_RDONLY);
        zipFd = own.get();
    }
    Archive archive(zip, zipFd);
    unz_global_info64 global{};
    int zres = archive.get()                  ? unzGetGlobalInfo64(archive.get(), &global)
               : isEmptyArchive(zipFd) ? UNZ_OK
                                            : UNZ_BADZIPFILE;
    if (zres != UNZ_OK)
        throw std::runtime_error("the file " + quotedPath(zip) + " is not a zip archive");

    // Each file takes whole blocks; a folder or an empty file at least one.
    const std::uint64_t block = blockSizeFor(folder);
    std::uint64_t n = 0;
    std::uint64_t total = 0;
    std::uint64_t needed = 0;
    int zloop = global.number_entry ? unzGoToFirstFile(archive.get()) : UNZ_END_OF_LIST_OF_FILE;
    for (; zloop == UNZ_OK; zloop = unzGoToNextFile(archive.get())) {
        unz_file_info64 info{};
        char rawName[256] = {};
        zres = unzGetCurrentFileInfo64(archive.get(), &info, rawName, sizeof rawName - 1, nullptr, 0, nullptr, 0);
        if (zres != UNZ_OK)
            zipFailed(zip, zres);
        // A size the library could not take from its ZIP64 field (some writers use that
        // field from 2 GiB on) would read as a damaged entry.
        if (info.uncompressed_size == 0xFFFFFFFFu || info.compressed_size == 0xFFFFFFFFu)
            refuse(rawName, zip,
                   "its size is recorded in a ZIP64 field that this installer cannot read (an entry of 2 GiB or "
                   "more)");
        ++n;
        total = addSaturated(total, info.uncompressed_size);
        const std::uint64_t size = info.uncompressed_size;
        const std::uint64_t blocks = std::max<std::uint64_t>(1, size / block + (size % block != 0));
        needed = addSaturated(needed, mulSaturated(blocks, block));
    }
    if (zloop != UNZ_OK && zloop != UNZ_END_OF_LIST_OF_FILE)
        zipFailed(zip, zloop);
    if (verbosity > 1)
        writeLine(std::cout, "zip file contains " + std::to_string(n) + " files, totalling " + std::to_string(total)
                                 + " bytes (uncompressed)");

    Fd ownFolder;
    if (folderFd < 0) {
        fs::create_directories(folder);
        ownFolder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (ownFolder.get() < 0)
            failErrno(errno, "cannot open " + quotedPath(folder));
        folderFd = ownFolder.get();
    }
    std::uint64_t remaining = freeSpaceProbe.load()(folder);
    if (remaining < needed)
        throw OutOfSpace(zip.native(), needed, remaining, folder.parent_path());

    FolderWalker folders(folder, folderFd);
    std::vector<PendingLink> links;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    std::uint64_t running = 0;
    auto store = [&] {
        if (counters) {
            counters->total.store(static_cast<std::uint32_t>(total), std::memory_order_relaxed);
            counters->done.store(static_cast<std::uint32_t>(running), std::memory_order_relaxed);
        }
    };
    store();

    zloop = n ? unzGoToFirstFile(archive.get()) : UNZ_END_OF_LIST_OF_FILE;
    for (; zloop == UNZ_OK; zloop = unzGoToNextFile(archive.get())) {
        unz_file_info64 info{};
        char rawName[256] = {};
        zres = unzGetCurrentFileInfo64(archive.get(), &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0);
        if (zres != UNZ_OK)
            zipFailed(zip, zres);
        const std::string name(rawName, std::min<std::size_t>(info.size_filename, sizeof rawName - 1));
        if (info.size_filename > sizeof rawName - 1)
            refuse(name, zip, "its name is longer than 255 bytes");
        if (name.find('\0') != std::string::npos)
            refuse(name, zip, "its name holds a zero byte");
        const EntryName entry = parseEntryName(name, zip);
        const fs::path target = folder / name;

        if (entry.folder) {
            folders.open(entry.parts, entry.parts.size(), name, zip);
            continue;
        }
        if (info.uncompressed_size > remaining)
            throw OutOfSpace(name, info.uncompressed_size, remaining, folder.parent_path());
        remaining -= info.uncompressed_size;

        // Packages are never encrypted; without the key the data would read as damaged.
        if (info.flag & 1)
            refuse(name, zip, "it is encrypted");
        archive.openEntry(name);
        if (isUnixLink(info)) {
            if (info.uncompressed_size == 0 || info.uncompressed_size > kMaxLinkTarget)
                refuse(name, zip, "its link target is empty or too long");
            std::string linkTarget(info.uncompressed_size + 1, '\0');
            const int count = unzReadCurrentFile(archive.get(), linkTarget.data(),
                                                 static_cast<unsigned>(info.uncompressed_size));
            if (count <= 0)
                zipFailed(zip, count, name);
            linkTarget.resize(static_cast<std::size_t>(count));
            if (linkTarget.find('\0') != std::string::npos || !linkTargetInside(entry.parts, linkTarget))
                refuse(name, zip, "its link target " + quotedText(linkTarget) + " leads outside the folder");
            running += static_cast<std::uint64_t>(count);
            links.push_back({name, entry.parts, linkTarget});
        } else {
            const int parentFd = folders.open(entry.parts, entry.parts.size() - 1, name, zip);
            Fd out(::openat(parentFd, entry.parts.back().c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (out.get() < 0) {
                if (errno == EEXIST)
                    refuse(name, zip, "it is there twice");
                failErrno(errno, "cannot create " + quotedPath(target));
            }
            std::uint64_t written = 0;
            for (;;) {
                const int got = unzReadCurrentFile(archive.get(), buffer.get(), kChunk);
                if (got < 0)
                    zipFailed(zip, got, name);
                if (got == 0)
                    break;
                writeAll(out.get(), buffer.get(), static_cast<std::size_t>(got), target);
                written += static_cast<std::uint64_t>(got);
                running += static_cast<std::uint64_t>(got);
                store();
            }
            if (written != info.uncompressed_size)
                refuse(name, zip, "its data is shorter than its recorded size");
            if (::fchmod(out.get(), entryMode(info)) != 0)
                failErrno(errno, "cannot set permissions of " + quotedPath(target));
            out.close(quotedPath(target));
        }
        store();
        archive.closeEntry(name);
    }
    store();
    archive.close();
    if (zloop != UNZ_OK && zloop != UNZ_END_OF_LIST_OF_FILE)
        zipFailed(zip, zloop);

    // Links last, so that no file of the archive is written through one.
    for (const PendingLink& link : links) {
        const int parentFd = folders.open(link.parts, link.parts.size() - 1, link.name, zip);
        // The shortcut's own name may be another entry's, a file's or a link's.
        const fs::path lnk = fs::path(link.parts.back()).replace_extension(".lnk");
        struct stat st {};
        if (::fstatat(parentFd, lnk.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            refuse(link.name, zip, "it is there twice (as " + quotedPath(lnk) + ")");
        fs::path at = folder;
        for (const auto& part : link.parts)
            at /= part;
        try {
            createShortcutAt(parentFd, link.target, at);
        } catch (const SymlinkFailed& e) {
            refuse(link.name, zip, e.what());
        }
    }

    if (n == 0)
        writeLine(std::cout, "NOTE: zip file " + quotedPath(zip) + " empty!");
    else if (verbosity > 1)
        writeLine(std::cout, "unzipped " + std::to_string(n) + " files");
}

// Puts src (srcName in srcDir) in dst's place (dstName in dstDir) in one step: see
// renameWithBackup.
void renameWithBackupAt(int srcDir, const fs::path& src, int dstDir, const fs::path& dst, int verbosity,
                        OldEntries* old)
{
    if (verbosity > 1)
        writeLine(std::cout, "rename " + quotedPath(src) + " to " + quotedPath(dst.filename()));
    const std::string srcName = src.filename(), dstName = dst.filename();
    const RenameCall rename2 = renameCall.load();
    const int err = rename2(srcDir, srcName.c_str(), dstDir, dstName.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (err == 0)
        return;
    if (err != EEXIST && !flagUnsupported(err))
        failErrno(err, "cannot rename " + quotedPath(src) + " to " + quotedPath(dst));
    // Without the flag, a plain rename takes only a free name: the applier's lock keeps
    // anyone else from making one meanwhile.
    struct stat st {};
    if (err != EEXIST && ::fstatat(dstDir, dstName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            failErrno(errno, "cannot examine " + quotedPath(dst));
        if (::renameat(srcDir, srcName.c_str(), dstDir, dstName.c_str()) != 0)
            failErrno(errno, "cannot rename " + quotedPath(src) + " to " + quotedPath(dst));
        return;
    }
    // One step for files and folders alike: the old entry leaves as the new one arrives.
    // Where that is not supported, the old entry first moves aside to a hidden name that
    // the next extraction here clears, should this one be killed in between.
    std::string oldName = srcName;
    if (rename2(srcDir, srcName.c_str(), dstDir, dstName.c_str(), RENAME_EXCHANGE) != 0) {
        if (!flagUnsupported(errno))
            failErrno(errno, "cannot exchange " + quotedPath(src) + " with " + quotedPath(dst));
        do
            oldName = kUnzipPrefix + randomHexGroups();
        while (existsAt(srcDir, oldName));
        if (::renameat(dstDir, dstName.c_str(), srcDir, oldName.c_str()) != 0)
            failErrno(errno, "cannot rename " + quotedPath(dst) + " to " + quotedPath(src.parent_path() / oldName));
        if (::renameat(srcDir, srcName.c_str(), dstDir, dstName.c_str()) != 0) {
            const int failed = errno;
            ::renameat(srcDir, oldName.c_str(), dstDir, dstName.c_str());
            failErrno(failed, "cannot rename " + quotedPath(src) + " to " + quotedPath(dst));
        }
    }
    const fs::path oldAt = src.parent_path() / oldName;
    if (old) {
        old->add(srcDir, oldAt);
        return;
    }
    if (verbosity > 1)
        writeLine(std::cout, "remove " + quotedPath(oldAt));
    removeTreeAt(srcDir, oldName);
}

// MoveContents from src (in the open folder srcDir) into dst (in dstDir), created when
// missing; a dst that is a link or a file is refused.
void moveContentsAt(int srcDir, const fs::path& src, int dstDir, const fs::path& dst, int verbosity,
                    OldEntries* old)
{
    if (verbosity > 1)
        writeLine(std::cout, "MoveContents " + quotedPath(src) + " " + quotedPath(dst));
    const auto openFolder = [](int dir, const fs::path& at) {
        Fd fd(::openat(dir, at.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0 && (errno == ELOOP || errno == ENOTDIR))
            throw std::runtime_error(notAFolder(dir, at.filename(), "its destination " + quotedPath(at)));
        if (fd.get() < 0)
            failErrno(errno, "cannot open " + quotedPath(at));
        return fd;
    };
    const Fd from = openFolder(srcDir, src);
    // Listed first: the moves leave old entries under the new ones' names in src.
    const std::vector<std::string> names = namesIn(from.get());
    if (!existsAt(dstDir, dst.filename())) {
        if (verbosity > 1)
            writeLine(std::cout, "create " + quotedPath(dst));
        if (::mkdirat(dstDir, dst.filename().c_str(), 0755) != 0 && errno != EEXIST)
            failErrno(errno, "cannot create " + quotedPath(dst));
    }
    const Fd to = openFolder(dstDir, dst);
    for (const auto& name : names) {
        if (verbosity > 1)
            writeLine(std::cout, quotedPath(src / name) + " -> " + quotedPath(dst / name));
        renameWithBackupAt(from.get(), src / name, to.get(), dst / name, verbosity, old);
    }
}

} // namespace

void unzipFile(int verbosity, ZipByteCounters* counters, const fs::path& zip, const fs::path& folder, int zipFd)
{
    unzipInto(verbosity, counters, zip, folder, -1, zipFd);
}

void OldEntries::add(int folderFd, fs::path entry)
{
    struct stat st {};
    if (::fstat(folderFd, &st) != 0)
        failErrno(errno, "cannot examine the folder of " + quotedPath(entry));
    auto& folder = folders_[{st.st_dev, st.st_ino}];
    if (!folder) {
        auto own = std::make_shared<util::FileDescriptor>(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
        if (!*own)
            failErrno(errno, "cannot open the folder of " + quotedPath(entry));
        folder = std::move(own);
    }
    entries_.push_back({folder, std::move(entry)});
}

namespace {

using SharedFolder = std::shared_ptr<util::FileDescriptor>;

// The files of old entries, each with the open folder that holds it.  Folders stay open
// only until their files are gone: a walk of many folders removes what it has gathered
// before it opens more.
class FileRemoval {
public:
    // name in folder: a file or link goes with the rest; a folder is walked, what it
    // holds gathered (the folder itself goes with removeTreeAt once it is empty).
    void gather(const SharedFolder& folder, const std::string& name)
    {
        auto sub = std::make_shared<util::FileDescriptor>(
            ::openat(folder->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!*sub) {
            files_.emplace_back(folder, name);
            return;
        }
        if (++openFolders_ > kMaxOpenFolders)
            removeGathered();
        for (const auto& inner : namesIn(sub->get()))
            gather(sub, inner);
    }

    // Unlinks what was gathered, on a few threads.
    void removeGathered() noexcept
    {
        const std::size_t threads = std::min<std::size_t>(8, files_.size() / 32 + 1);
        {
            std::vector<std::jthread> workers;
            std::size_t t = 1;
            try {
                for (; t < threads; ++t)
                    workers.emplace_back([this, t, threads] { unlinkEvery(t, threads); });
            } catch (const std::exception&) {
                // A thread that cannot start leaves its share to this one.
            }
            for (; t < threads; ++t)
                unlinkEvery(t, threads);
            unlinkEvery(0, threads);
        }
        files_.clear();
        openFolders_ = 0;
    }

private:
    static constexpr int kMaxOpenFolders = 256;

    void unlinkEvery(std::size_t first, std::size_t step) noexcept
    {
        for (std::size_t i = first; i < files_.size(); i += step)
            ::unlinkat(files_[i].first->get(), files_[i].second.c_str(), 0);
    }

    std::vector<std::pair<SharedFolder, std::string>> files_;
    int openFolders_ = 0;
};

} // namespace

void OldEntries::removeAll() noexcept
{
    if (entries_.empty())
        return;
    try {
        FileRemoval removal;
        for (const auto& e : entries_)
            removal.gather(e.folder, e.path.filename());
        removal.removeGathered();
        // the emptied folders, and whatever could not go before
        for (const auto& e : entries_)
            removeTreeAt(e.folder->get(), e.path.filename());
    } catch (...) {
        // left for the next run
    }
    keep();
}

void extractZip(int verbosity, ZipByteCounters* counters, const fs::path& zip, const fs::path& dst,
                bool moveContents, int zipFd, OldEntries* old, int parentFd)
{
    const fs::path parent = dst.parent_path();
    Fd ownParent;
    if (parentFd < 0) {
        fs::create_directories(parent);
        ownParent = openParentOf(dst);
        parentFd = ownParent.get();
    }
    // Checked before anything is unpacked, so that no extraction folder is left for it.  A
    // link is never replaced, nor are the contents moved through one.
    struct stat st {};
    if (::fstatat(parentFd, dst.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && (S_ISLNK(st.st_mode) || (moveContents && !S_ISDIR(st.st_mode))))
        throw std::runtime_error(notAFolder(parentFd, dst.filename(), "its destination " + quotedPath(dst)));
    removeLeftoverExtractions(parentFd, parent, old);
    std::string tmpName;
    do
        tmpName = kUnzipPrefix + randomHexGroups();
    while (existsAt(parentFd, tmpName));
    const fs::path tmp = parent / tmpName;

    if (verbosity > 1)
        writeLine(std::cout, "extractZip " + quotedPath(zip) + " " + quotedPath(dst) + " ("
                                 + (moveContents ? "files" : "folder") + ")");
    try {
        if (::mkdirat(parentFd, tmpName.c_str(), 0755) != 0)
            failErrno(errno, "cannot create " + quotedPath(tmp));
        Fd tmpFd(::openat(parentFd, tmpName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (tmpFd.get() < 0)
            failErrno(errno, "cannot open " + quotedPath(tmp));
        unzipInto(verbosity, counters, zip, tmp, tmpFd.get(), zipFd);
    } catch (...) {
        removeTreeAt(parentFd, tmpName);
        throw;
    }
    if (moveContents) {
        // the replaced entries are left in tmp
        moveContentsAt(parentFd, tmp, parentFd, dst, verbosity, old);
        if (old)
            old->add(parentFd, tmp);
        else
            removeTreeAt(parentFd, tmpName);
    } else {
        renameWithBackupAt(parentFd, tmp, parentFd, dst, verbosity, old);
    }
}

void MoveContents(const fs::path& src, const fs::path& dst, int verbosity, OldEntries* old)
{
    const Fd srcDir = openParentOf(src);
    const Fd dstDir = openParentOf(dst);
    moveContentsAt(srcDir.get(), src, dstDir.get(), dst, verbosity, old);
}

void renameWithBackup(const fs::path& src, const fs::path& dst, int verbosity, OldEntries* old)
{
    const Fd srcDir = openParentOf(src);
    const Fd dstDir = openParentOf(dst);
    renameWithBackupAt(srcDir.get(), src, dstDir.get(), dst, verbosity, old);
}

void replaceFileWithCopy(int srcFd, const fs::path& dst, OldEntries* old, int parentFd)
{
    Fd ownParent;
    if (parentFd < 0) {
        ownParent = openParentOf(dst);
        parentFd = ownParent.get();
    }
    replaceFile(parentFd, dst, 0644, true, false, old, [&](int out, const fs::path& tmp) {
        if (::lseek(srcFd, 0, SEEK_SET) != 0)
            failErrno(errno, "cannot read the package for " + quotedPath(dst));
        for (;;) {
            const ssize_t n = ::copy_file_range(srcFd, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                if (errno == ENOSPC || errno == EDQUOT)
                    failErrno(errno, "disk full writing " + quotedPath(tmp));
                failErrno(errno, "cannot copy to " + quotedPath(tmp));
            }
            break;
        }
        // Where the kernel cannot copy between these files, a plain loop does.
        if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0 || ::lseek(srcFd, 0, SEEK_SET) != 0)
            failErrno(errno, "cannot copy to " + quotedPath(tmp));
        std::unique_ptr<char[]> buffer(new char[kChunk]);
        for (;;) {
            const ssize_t n = ::read(srcFd, buffer.get(), kChunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failErrno(errno, "cannot read the package for " + quotedPath(dst));
            if (n == 0)
                return;
            writeAll(out, buffer.get(), static_cast<std::size_t>(n), tmp);
        }
    });
}

void replaceFileWithBytes(const fs::path& path, const std::string& bytes, int parentFd)
{
    Fd ownParent;
    if (parentFd < 0) {
        ownParent = openParentOf(path);
        parentFd = ownParent.get();
    }
    replaceFile(parentFd, path, 0644, true, true, nullptr, [&](int out, const fs::path& tmp) {
        writeAll(out, bytes.data(), bytes.size(), tmp);
        if (!util::giveToOwnerOfFolder(out, parentFd))
            failErrno(errno, "cannot give " + quotedPath(tmp) + " to the owner of its folder");
    });
}

void createShortcut(const fs::path& target, const fs::path& link, int folderFd)
{
    Fd dir;
    if (folderFd < 0) {
        dir = openParentOf(link);
        folderFd = dir.get();
    }
    createShortcutAt(folderFd, target, link);
}

void removeShortcutTemporaries(int folderFd, const fs::path& link)
{
    fs::path lnk = link;
    lnk.replace_extension(".lnk");
    const std::string lnkName = lnk.filename();
    for (const std::string& name : namesIn(folderFd)) {
        struct stat st {};
        if (!isShortcutTemporary(name, lnkName) || ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISLNK(st.st_mode))
            continue;
        if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            const int err = errno;
            throw SymlinkFailed("cannot remove the link " + quotedPath(lnk.parent_path() / name)
                                + " that an interrupted run left: " + std::system_category().message(err));
        }
    }
}

util::FileDescriptor openFolderBelow(const fs::path& root, const fs::path& folder)
{
    const fs::path inside = folder.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..")
        throw std::runtime_error(quotedPath(folder) + " is not inside " + quotedPath(root));
    fs::create_directories(root);
    Fd cur(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cur.get() < 0)
        failErrno(errno, "cannot open " + quotedPath(root));
    fs::path at = root;
    for (const auto& part : inside) {
        if (part.empty() || part == ".")
            continue;
        at /= part;
        const auto open = [&] { return ::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); };
        Fd next(open());
        if (next.get() < 0 && errno == ENOENT) {
            if (::mkdirat(cur.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
                failErrno(errno, "cannot create " + quotedPath(at));
            next.reset(open());
        }
        if (next.get() < 0 && (errno == ELOOP || errno == ENOTDIR))
            throw std::runtime_error(notAFolder(cur.get(), part, "the folder " + quotedPath(at)));
        if (next.get() < 0)
            failErrno(errno, "cannot open " + quotedPath(at));
        cur = std::move(next);
    }
    return util::FileDescriptor(cur.release());
}

} // namespace hm

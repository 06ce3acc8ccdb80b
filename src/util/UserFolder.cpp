/*
 * Walks a folder path one component at a time, so that a symbolic link is noticed where it stands
 * and not silently followed. writesAsOwnerOf only inspects the path and reports whether its
 * entries belong to root or the process's user. openFolderFollowingNoUserLink opens it, holding a
 * descriptor on the folder reached so far and looking up the next name relative to that. Folders
 * it creates go through giveToOwnerOfFolder before the walk descends into them.
 */
#include "util/UserFolder.h"

#include "util/log/SecureFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm::util {

namespace fs = std::filesystem;

LinkInTheWay::LinkInTheWay(const fs::path& link)
    : std::runtime_error("\"" + link.string() + "\" is a symbolic link"), link_(link)
{
}

bool writesAsOwnerOf(const fs::path& folder) noexcept
{
    if (logging::SecureFile::raisedRights())
        return false;
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (ec)
        return false;
    fs::path at = "/";
    for (const fs::path& part : absolute.relative_path()) {
        if (part.empty())
            continue;
        at /= part;
        struct stat st {};
        // lstat judges a link by the link's own owner. A missing entry ends the walk with true:
        // nothing foreign stands beyond it.
        if (::lstat(at.c_str(), &st) != 0)
            return errno == ENOENT;
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            return false;
    }
    return true;
}

FileDescriptor openFolderFollowingNoUserLink(const fs::path& folder, bool create)
{
    const auto fail = [](int err, const fs::path& at) {
        throw std::system_error(err, std::generic_category(), "cannot open the folder \"" + at.string() + "\"");
    };
    FileDescriptor cur(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!cur)
        fail(errno, "/");
    fs::path at = "/";
    for (const fs::path& part : folder.lexically_normal().relative_path()) {
        if (part.empty() || part == ".")
            continue;
        at /= part;
        const auto open = [&](int follow) {
            return FileDescriptor(::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow));
        };
        // Renaming an earlier folder can't redirect this step, since the lookup starts at the open
        // descriptor.
        FileDescriptor next = open(O_NOFOLLOW);
        if (!next && errno == ENOENT && create) {
            if (::mkdirat(cur.get(), part.c_str(), 0755) == 0) {
                next = open(O_NOFOLLOW);
                if (next && !giveToOwnerOfFolder(next.get(), cur.get()))
                    fail(errno, at);
            } else if (errno == EEXIST) {
                // Someone else made the entry between the open and mkdirat. It is opened without
                // following, so a link put there still reaches the check below.
                next = open(O_NOFOLLOW);
            }
        }
        // A plain file can give ENOTDIR just as a link can, so fstatat tells them apart. Mode 0755
        // & 022 is 0 and lets root's link pass; 0775 & 022 is 020 and refuses it.
        if (!next && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat link {}, holder {};
            const bool isLink = ::fstatat(cur.get(), part.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISLNK(link.st_mode);
            // Only root could have put a link into a folder only root may write.
            if (isLink && ::fstat(cur.get(), &holder) == 0 && holder.st_uid == 0 && (holder.st_mode & 022) == 0)
                next = open(0);
            else if (isLink)
                throw LinkInTheWay(at);
            else
                errno = ENOTDIR;
        }
        if (!next)
            fail(errno, at);
        cur = std::move(next);
    }
    return cur;
}

std::string pathOfDescriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool giveToOwnerOfFolder(int fd, int folderFd) noexcept
{
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0)
        return false;
    if (folder.st_uid == ::geteuid())
        return true;
    return ::fchown(fd, folder.st_uid, folder.st_gid) == 0;
}

} // namespace hm::util

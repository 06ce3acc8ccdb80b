#pragma once
// Writes into a folder with rights other than its owner's (root run with a user's HOME,
// as under sudo -E, or a set-id program): a link in such a folder is the owner's to point
// anywhere, so those writes follow none.  They reach the folder through a descriptor
// opened here one folder at a time, and open the file in it with O_NOFOLLOW; what they
// create there is given to the folder's owner.  Any thread.

#include "util/RegularFile.h"

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace hm::util {

// A link stands where a folder was expected; link() is it.
class LinkInTheWay : public std::runtime_error {
public:
    explicit LinkInTheWay(const std::filesystem::path& link);
    const std::filesystem::path& link() const noexcept { return link_; }

private:
    std::filesystem::path link_;
};

// True when the process writes into folder with its owners' own rights: it runs with its
// user's rights (real and effective ids equal) and every entry on the way that is there
// (each taken as it stands, a link as the link) belongs to that user or to root.
bool writesAsOwnerOf(const std::filesystem::path& folder) noexcept;

// The absolute folder opened one step at a time from "/".  A link on the way is followed
// only where it stands in a folder that root owns and nobody else may write; any other
// throws LinkInTheWay.  With create, missing folders are made (owned, like the folder
// they are made in, by its owner); without, a missing one throws std::system_error
// (no_such_file_or_directory), as does a failed open.
FileDescriptor openFolderFollowingNoUserLink(const std::filesystem::path& folder, bool create);

// The name of the file or folder open at fd ("/proc/self/fd/<fd>"), whatever its path
// leads to meanwhile: a folder's entries are named below it, for helpers that take paths.
std::string pathOfDescriptor(int fd);

// Gives fd's file the owner and group of the open folder folderFd when the process
// does not own that folder; false (errno set) when that fails.
bool giveToOwnerOfFolder(int fd, int folderFd) noexcept;

} // namespace hm::util

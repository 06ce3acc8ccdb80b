#pragma once
// Unpacking a package archive and putting files in place without ever leaving a
// half-replaced one.
//
// An archive is unpacked into a fresh folder ".hm-unzip-XXXX-XXXX-XXXX-XXXX" beside its
// destination, and only then moved into place: the whole folder is swapped with the
// destination, or each top-level entry with the destination's entry of the same name.
// Every swap is one rename, so a process killed at any instant leaves each installed
// entry whole, old or new; the next extraction into the same parent folder removes what a
// killed one left behind.  Where the file system cannot exchange two names (network and
// many FUSE ones), the old entry is renamed aside first (a file gets a second name
// instead, so that it is never missing; a folder is missing for that instant), and it
// stays on the disk until the caller removes it.  Nothing here syncs: the applier syncs
// each file system once before it records a batch of packages as installed (a kill
// loses nothing the kernel holds; after a power cut a package not yet recorded is
// applied again).
//
// Entries are refused by name when they could land outside the folder ("\" counts as a
// separator, drive letters, absolute names, "..", names over 255 bytes) and link entries
// when their target is absolute or leads outside.  Nothing is written through a link:
// files are created exclusively without following links, and links come after every
// file.  The folder a package goes into is opened once (openFolderBelow refuses a link
// on the way to it) and every step after is taken relative to that descriptor.  Of the archive's permission bits only owner-execute survives (0755, else 0644).
// A short write, a full disk or a damaged entry fails the package and removes the
// extraction folder; the destination is then untouched.
//
// Shortcuts are symbolic links named "<name>.lnk", made at a temporary name and renamed
// over any old one.  An archive in which a link's "<name>.lnk" is another entry's too (a
// file "f.lnk" and a link "f", links "f.1" and "f.2") is refused as there twice.
//
// Diagnostics go to standard output under the caller's verbosity (paths as quotedPath).
// Every function may run on any thread; one extraction per destination at a time (the
// applier holds its ApplyLock).

#include "util/RegularFile.h"

#include <atomic>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hm {

// "There is not enough room on the disk for <what>: it needs <needed>, and only <free>
// are free in "<folder>"."
std::string noRoomText(const std::string& what, std::uint64_t needed, std::uint64_t free,
                       const std::filesystem::path& folder);

// 1023 bytes, 1.5 KiB, 16.0 MiB, 2.0 GiB: locale-free.
std::string byteCountText(std::uint64_t bytes);

// An archive, or one entry of it (name), needs more space than the disk of folder has
// left.  what() is noRoomText's sentence.
class OutOfSpace : public std::runtime_error {
public:
    OutOfSpace(const std::string& name, std::uint64_t needed, std::uint64_t free, const std::filesystem::path& folder)
        : std::runtime_error(noRoomText(name, needed, free, folder)), name(name), bytesNeeded(needed),
          bytesFree(free), folder(folder)
    {
    }
    std::string name;
    std::uint64_t bytesNeeded;
    std::uint64_t bytesFree;
    std::filesystem::path folder;
};

// A shortcut could not be written; what() names the link and the reason.
class SymlinkFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The progress of an unpacking, read by other threads while it runs: the archive's
// total uncompressed size and the bytes written so far (low 32 bits of each).
struct ZipByteCounters {
    std::atomic<std::uint32_t> total{0};
    std::atomic<std::uint32_t> done{0};
};

// What packages replaced, to be removed later and many at a time: freeing a synced
// file's blocks takes milliseconds on some disks, and those waits overlap.  Each entry is
// kept with the open folder that holds it and removed relative to it, following no link:
// a folder of its path replaced meanwhile (by a link, say) leads the removal nowhere else.
// One thread.
class OldEntries {
public:
    OldEntries() = default;
    OldEntries(const OldEntries&) = delete;
    OldEntries& operator=(const OldEntries&) = delete;
    ~OldEntries() { removeAll(); }

    // entry, whose folder is open at folderFd (the descriptor is duplicated, once per
    // folder); entry's path names it for holds.
    void add(int folderFd, std::filesystem::path entry);
    bool holds(const std::filesystem::path& entry) const
    {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == entry; });
    }
    // Removes every entry, a folder with all it holds, on a few threads; what cannot be
    // removed stays (an entry is only ever a hidden name that the next run clears).
    void removeAll() noexcept;
    // Forgets every entry, leaving it on the disk, for the next run to clear.
    void keep() noexcept
    {
        entries_.clear();
        folders_.clear();
    }

private:
    struct Entry {
        std::shared_ptr<util::FileDescriptor> folder;
        std::filesystem::path path;
    };
    std::vector<Entry> entries_;
    // one descriptor per folder, by device and inode
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<util::FileDescriptor>> folders_;
};

// Unpacks zip and puts it at dst: with moveContents each top-level entry replaces the
// entry of the same name inside dst (dst's other entries stay), else the unpacked folder
// replaces dst as a whole.  Throws on any failure: std::runtime_error saying what is
// wrong with the archive (not a zip archive, a damaged, encrypted or refused entry) or
// that dst is a file or a symbolic link where its contents should go, OutOfSpace,
// std::system_error.  The texts are clauses ("the archive ... is damaged: ..."): the
// caller says which package.  With zipFd the archive is read through that descriptor,
// zip names it in messages.  With old, the replaced entries go there instead of being
// removed at once.  With parentFd (dst's folder, from openFolderBelow) every step is
// taken in that folder; without, dst's folder is created and opened by its path.
void extractZip(int verbosity, ZipByteCounters* counters, const std::filesystem::path& zip,
                const std::filesystem::path& dst, bool moveContents, int zipFd = -1, OldEntries* old = nullptr,
                int parentFd = -1);

// Unpacks every entry of zip into folder (created when missing), after checking that
// the disk holds every entry's uncompressed size rounded up to whole blocks of folder's
// file system (blockSizeFor), at least one block each.  An archive of no entries
// only prints its NOTE line.  On failure folder may hold part of the archive; extractZip
// removes it.
void unzipFile(int verbosity, ZipByteCounters* counters, const std::filesystem::path& zip,
               const std::filesystem::path& folder, int zipFd = -1);

// Moves every entry of src into dst (created when missing), each replacing dst's entry
// of the same name in one step; the entries are listed before the first move.  A src or
// dst that is a symbolic link is refused, not followed.
void MoveContents(const std::filesystem::path& src, const std::filesystem::path& dst, int verbosity,
                  OldEntries* old = nullptr);

// Puts src in dst's place in one step (the two are exchanged when dst exists), then
// removes the old entry, which is then at src's name (or, without the exchange, at a
// hidden name beside src), or adds it to old.  Same file system only.
void renameWithBackup(const std::filesystem::path& src, const std::filesystem::path& dst, int verbosity,
                      OldEntries* old = nullptr);

// Copies the file open at srcFd to dst through a new file beside dst, renamed over dst
// (not synced: see above).  A killed copy leaves dst as it was and a hidden ".<name>.hm-copy"
// that the next copy to dst removes.  Permissions: 0755 when the old file was owner-
// executable, else 0644.  With old, the old file is left there at that hidden name (at
// ".<name>.hm-old" where files cannot be exchanged); a name old holds already (the same
// dst replaced again before old is emptied) is passed over for ".<name>.hm-copy-2" and
// so on, so that no old copy is lost before the sync.  With parentFd (dst's folder, from
// openFolderBelow) every step is taken in that folder; without, dst's folder is opened by
// its path.
void replaceFileWithCopy(int srcFd, const std::filesystem::path& dst, OldEntries* old = nullptr, int parentFd = -1);

// Writes bytes to path the same way, synced before the rename, in parentFd (path's
// folder, open) when given; the new file belongs to the owner of that folder.
void replaceFileWithBytes(const std::filesystem::path& path, const std::string& bytes, int parentFd = -1);

// Writes a shortcut to target at link with its extension replaced by ".lnk", replacing
// an existing one.  With folderFd (link's folder, open) the shortcut is made there; without,
// link's folder is opened by its path.  Throws SymlinkFailed.
void createShortcut(const std::filesystem::path& target, const std::filesystem::path& link, int folderFd = -1);
// Removes the links that createShortcut made for link in the open folder folderFd and that
// a run killed before the rename left at their hidden temporary names; nothing else, and
// through no link.  Throws SymlinkFailed when one cannot be removed.
void removeShortcutTemporaries(int folderFd, const std::filesystem::path& link);

// The folder at folder, which lies at or below root, opened for the steps above: root is
// opened as it is (the installation may put it anywhere), each folder after it one at a
// time without following a link, and created where it is missing.  A link or a file on
// the way throws std::runtime_error naming it ("the folder "<path>" is a symbolic link,
// which is not followed"), and nothing is written outside root.
util::FileDescriptor openFolderBelow(const std::filesystem::path& root, const std::filesystem::path& folder);

// The space the caller may still use on the file system of a folder.  Tests replace it
// to stage a nearly full disk; not for concurrent use with a running extraction.
using FreeSpaceProbe = std::uint64_t (*)(const std::filesystem::path& folder);
std::uint64_t systemFreeSpace(const std::filesystem::path& folder);
void setFreeSpaceProbe(FreeSpaceProbe probe) noexcept;
// The block size (statvfs f_frsize, else f_bsize) of the file system that is to hold a
// folder: that of its nearest existing ancestor; 4096 when none can be read.
std::uint64_t blockSizeFor(std::filesystem::path folder);

// renameat2 (fromDir, from, toDir, to, RENAME_NOREPLACE or RENAME_EXCHANGE), returning 0
// or -1 with errno.  Tests replace it to stage a file system without the flags; nullptr
// restores it.  Not for concurrent use with a running extraction.
using RenameCall = int (*)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
void setRenameCall(RenameCall call) noexcept;

} // namespace hm

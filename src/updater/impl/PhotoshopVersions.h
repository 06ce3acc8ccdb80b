#pragma once
// The host editor's installations on this machine and their plug-ins folders.
//
// PhotoshopVersions reads the installation paths the host records in the registry
// stand-in (Registry.h), in its 64-bit and 32-bit views, and adds the folders named
// after the host under "Adobe" in the program folders.  This platform has one program
// folder for every word size: it is scanned once, as 64-bit.  Paths are normalised ("//",
// "/./" and trailing separators go), and an installation found twice (the same path) is
// listed once, where it was first found: the registry's word size wins over the program
// folder's.  A registry value that is no absolute path, or is larger than a path can be,
// is passed over with a log line.
//
// Everything here may run on any thread; nothing is shared.  Lines are logged under
// UTIL at Notice.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace hm {

enum HostArch : int32_t { W64 = 0, W32 = 1, MAC = 2 };

// "W64", "W32", "MAC", or "unk" for any other value.
const char* hostArchName(HostArch arch);

class PhotoshopVersions {
public:
    struct Installation {
        HostArch arch = W64;
        std::wstring path;  // the installation folder, in PathHelper's wide form
        bool operator==(const Installation&) const = default;
    };
    using List = std::vector<Installation>;

    // Scans the registry and the program folders.  With includeLightroom, folders whose
    // names also say Lightroom count as installations (the download server wants to
    // know of them); the applier links only into the others.  Throws
    // std::filesystem::filesystem_error when a program folder exists but cannot be
    // listed; a missing one, and every registry failure, give no entries.
    explicit PhotoshopVersions(bool includeLightroom);
    // A list made by the caller.
    explicit PhotoshopVersions(List installations) : list_(std::move(installations)) {}

    // "[64]name,[32]name": each installation's folder name after its arch's prefix
    // ("[64]" for W64, "[32]" for W32, none for the others), joined with ","; empty
    // for no installation.
    std::string toString() const;

    const List& installations() const noexcept { return list_; }
    List::const_iterator begin() const noexcept { return list_.begin(); }
    List::const_iterator end() const noexcept { return list_.end(); }
    std::size_t size() const noexcept { return list_.size(); }
    bool empty() const noexcept { return list_.empty(); }

private:
    void scanRegistry(const std::filesystem::path& root, const char* key, HostArch arch);
    void addFolders(const std::wstring& folder, HostArch arch, bool includeLightroom);
    void addUnlessListed(const Installation& inst);
    void logInstallations() const;

    List list_;
};

// Whether a folder's own name holds the word Photoshop (any letter case) and, unless
// includeLightroom, not the word Lightroom.
bool isPhotoshopFolderName(const std::string& name, bool includeLightroom);

// The subfolders of folder that isPhotoshopFolderName accepts, by name.  A missing
// folder gives none; any other listing error is thrown.
PhotoshopVersions::List findHostFolders(const std::wstring& folder, HostArch arch, bool includeLightroom);

// A folder named as the host names its plug-ins folder in English or in one of its
// translations ("Optional Plug-Ins" never), or any folder holding both "Filters" and
// "Effects".  False for anything that is not a folder or cannot be examined.
bool isPluginsFolder(const std::filesystem::path& path);

// The plug-ins folders among the children and grandchildren of the installation
// folder, ordered by path.  A missing installation folder gives none; an error while
// listing a folder is thrown (std::filesystem::filesystem_error).
std::set<std::filesystem::path> findPluginsFolders(const PhotoshopVersions::Installation& inst);

} // namespace hm

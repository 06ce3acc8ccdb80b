#pragma once
// The stand-in for the system registry: a read-only tree of plain files under one root
// (PathHelper::getRegistryDir).  A key is a folder, its subkeys are its subfolders, and
// a value is a regular file in it named after the value, "@" for the unnamed default
// value, holding the value's text (one trailing line end is not part of it).  Key paths
// are written as the registry writes them, with "\" between the names.
//
// Two views, as on a 64-bit system: the 64-bit view reads the keys as named, the
// 32-bit view reads the keys below SOFTWARE from SOFTWARE\Wow6432Node.  A 32-bit system
// has only the one (32-bit) view.
//
// Errors are errno values (0 for success), as the registry's own calls return error
// numbers; nothing here throws but std::bad_alloc.  Any thread; nothing is shared.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

enum class RegistryView { View64, View32 };

class RegistryKey {
public:
    // Whether this system has a 64-bit view at all.
    static bool has64BitView();

    // Opens key (relative to the root) for reading; ENOENT when it does not exist,
    // ENOTDIR when it names a value, ENOENT in the 64-bit view of a 32-bit system.
    int open(const std::filesystem::path& root, std::string_view key, RegistryView view);
    // Opens key relative to this (open) key, in its view.
    int openSubkey(const RegistryKey& parent, std::string_view key);

    // The names of the subkeys, sorted as the registry lists them (by name, ignoring
    // letter case).
    int subkeys(std::vector<std::string>& names) const;
    // A value is a path (with a line end): a larger one is refused unread.
    static constexpr std::size_t kMaxValueBytes = 4096 + 2;

    // The default value's text, cut at its first NUL as a string value would be; EFBIG
    // for a value of more than kMaxValueBytes.
    int defaultValue(std::string& value) const;

private:
    std::filesystem::path folder_;
    RegistryView view_ = RegistryView::View64;
};

} // namespace hm

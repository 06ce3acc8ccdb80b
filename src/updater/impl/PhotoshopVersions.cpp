#include "updater/impl/PhotoshopVersions.h"

#include "updater/impl/Registry.h"
#include "util/PathHelper.h"
#include "util/escapeControlChars.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cerrno>
#include <regex>
#include <system_error>

namespace hm {

namespace fs = std::filesystem;

namespace {

const std::regex& photoshopWord() {
    static const std::regex re("\\bPhotoshop\\b", std::regex::icase);
    return re;
}

const std::regex& lightroomWord() {
    static const std::regex re("\\bLightroom\\b", std::regex::icase);
    return re;
}

const std::regex& pluginsName() {
    static const std::regex re(
        "Plug-?ins?|Ekstramoduler|Insteekmodules|Modules externes|Plug-in-program|Plugin-moduler|Zusatzmodule",
        std::regex::icase);
    return re;
}

const std::regex& optionalPluginsName() {
    static const std::regex re("Optional\\s*Plug-?ins?", std::regex::icase);
    return re;
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The entries of a folder, sorted by name; a folder that is missing or no folder gives
// none, any other error is thrown.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        if (ec.value() == ENOENT || ec.value() == ENOTDIR)
            return out;
        // A registered path can lead nowhere (a link to itself, a name too long): such an
        // installation is passed over like a missing one, and the others are still served.
        if (ec.value() == ELOOP || ec.value() == ENAMETOOLONG) {
            HM_LOG(UTIL_NOTICE, "passed over ", folder.string(), ": ", ec.message());
            return out;
        }
        throw fs::filesystem_error("cannot list folder", folder, ec);
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        out.push_back(it->path());
    }
    if (ec && ec.value() != ENOENT)
        throw fs::filesystem_error("cannot list folder", folder, ec);
    std::sort(out.begin(), out.end());
    return out;
}

// As entries, but a folder this user may not list (another user's, say) gives none, as
// it hides nothing he could link; any other error is still thrown.
std::vector<fs::path> entriesUnlessRefused(const fs::path& folder) {
    try {
        return entries(folder);
    } catch (const fs::filesystem_error& e) {
        if (e.code().value() != EACCES && e.code().value() != EPERM)
            throw;
        HM_LOG(UTIL_NOTICE, "passed over ", folder.string(), ": ", e.code().message());
        return {};
    }
}

// One spelling for one folder: "//", "/./" and a trailing separator (a "\\" too) go, so
// that one installation found twice is listed once.
std::string normalisedFolder(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    std::string out = fs::path(s).lexically_normal().native();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

const char* hostArchName(HostArch arch) {
    switch (arch) {
    case W64:
        return "W64";
    case W32:
        return "W32";
    case MAC:
        return "MAC";
    }
    return "unk";
}

PhotoshopVersions::PhotoshopVersions(bool includeLightroom) {
    HM_LOG(UTIL_NOTICE, "PhotoshopVersions ", includeLightroom);
    const PathHelper paths;
    const fs::path registry = PathHelper::toPath(PathHelper::getRegistryDir());
    scanRegistry(registry, "SOFTWARE\\Adobe\\Photoshop", W64);
    scanRegistry(registry, "SOFTWARE\\Adobe\\Photoshop", W32);
    addFolders(paths.sysApp64Dir, W64, includeLightroom);
    // Scanning the same folder as 32-bit too would link one installation to both
    // plug-in folders.
    if (paths.sysAppDir != paths.sysApp64Dir)
        addFolders(paths.sysAppDir, W32, includeLightroom);
    logInstallations();
    HM_LOG(UTIL_NOTICE, "PhotoshopVersions ", includeLightroom, " done");
}

void PhotoshopVersions::scanRegistry(const fs::path& root, const char* key, HostArch arch) {
    if (arch == W64 && !RegistryKey::has64BitView())
        return;
    const RegistryView view = arch == W64 ? RegistryView::View64 : RegistryView::View32;
    RegistryKey hosts;
    if (int err = hosts.open(root, key, view)) {
        HM_LOG(UTIL_NOTICE, "RegOpenKey ", err);
        return;
    }
    std::vector<std::string> names;
    if (int err = hosts.subkeys(names)) {
        HM_LOG(UTIL_NOTICE, "RegQueryInfoKey ", err);
        return;
    }
    std::size_t maxLen = 0;
    for (const auto& n : names)
        maxLen = std::max(maxLen, n.size());
    HM_LOG(UTIL_NOTICE, "PS registry has ", names.size(), " keys, maxlen ", maxLen);

    List found;
    for (const auto& name : names) {
        HM_LOG(UTIL_NOTICE, "subkey ", name);
        const std::string path = name + "\\ApplicationPath";
        RegistryKey app;
        if (int err = app.openSubkey(hosts, path)) {
            HM_LOG(UTIL_NOTICE, "RegOpenKeyEx ", err, " ", path);
            continue;
        }
        std::string value;
        if (int err = app.defaultValue(value)) {
            if (err == EFBIG)
                HM_LOG(UTIL_NOTICE, "RegQueryValue ", err, " ", path, ": passed over, larger than ",
                       RegistryKey::kMaxValueBytes, " bytes, so no path");
            else
                HM_LOG(UTIL_NOTICE, "RegQueryValue ", err);
            continue;
        }
        HM_LOG(UTIL_NOTICE, "key ", path, ": ", util::escapeEveryControlChar(value));
        // A relative path would be taken from whatever folder the program runs in.
        if (!fs::path(value).is_absolute()) {
            HM_LOG(UTIL_NOTICE, "key ", path, ": passed over, not an absolute path");
            continue;
        }
        found.push_back({arch, PathHelper::widen(normalisedFolder(value))});
    }
    for (const auto& inst : found)
        addUnlessListed(inst);
}

void PhotoshopVersions::addFolders(const std::wstring& folder, HostArch arch, bool includeLightroom) {
    const std::wstring adobe = PathHelper::widen((PathHelper::toPath(folder) / "Adobe").native());
    for (const auto& inst : findHostFolders(adobe, arch, includeLightroom))
        addUnlessListed(inst);
}

// The registry is scanned first: an installation it records keeps the word size it
// records there, also when the program folder holds it too.
void PhotoshopVersions::addUnlessListed(const Installation& inst) {
    const auto samePath = [&](const Installation& listed) { return listed.path == inst.path; };
    if (std::find_if(list_.begin(), list_.end(), samePath) == list_.end())
        list_.push_back(inst);
}

void PhotoshopVersions::logInstallations() const {
    int i = 1;
    for (const auto& inst : list_)
        HM_LOG(UTIL_NOTICE, i++, ": [", hostArchName(inst.arch), "] ", PathHelper::narrow(inst.path));
}

std::string PhotoshopVersions::toString() const {
    std::string out;
    for (const auto& inst : list_) {
        if (!out.empty())
            out += ',';
        if (inst.arch == W64)
            out += "[64]";
        else if (inst.arch == W32)
            out += "[32]";
        out += PathHelper::toPath(inst.path).filename().native();
    }
    return out;
}

bool isPhotoshopFolderName(const std::string& name, bool includeLightroom) {
    if (!std::regex_search(name, photoshopWord()))
        return false;
    return includeLightroom || !std::regex_search(name, lightroomWord());
}

PhotoshopVersions::List findHostFolders(const std::wstring& folder, HostArch arch, bool includeLightroom) {
    PhotoshopVersions::List out;
    // A program folder this user may not list must not keep the packages from being
    // applied nor the registry's installations from being linked.
    for (const auto& entry : entriesUnlessRefused(PathHelper::toPath(folder)))
        if (isDirectory(entry) && isPhotoshopFolderName(entry.filename().native(), includeLightroom))
            out.push_back({arch, PathHelper::widen(normalisedFolder(entry.native()))});
    return out;
}

bool isPluginsFolder(const fs::path& path) {
    if (!isDirectory(path))
        return false;
    const std::string name = path.filename().native();
    if (std::regex_search(name, pluginsName()))
        return !std::regex_search(name, optionalPluginsName());
    return isDirectory(path / "Filters") && isDirectory(path / "Effects");
}

std::set<fs::path> findPluginsFolders(const PhotoshopVersions::Installation& inst) {
    std::set<fs::path> out;
    for (const auto& child : entries(PathHelper::toPath(inst.path))) {
        if (isPluginsFolder(child))
            out.insert(child);
        if (!isDirectory(child))
            continue;
        // A subfolder this user may not list is passed over: the installation's other
        // plug-ins folders are still linked.
        for (const auto& grandchild : entriesUnlessRefused(child))
            if (isPluginsFolder(grandchild))
                out.insert(grandchild);
    }
    return out;
}

} // namespace hm

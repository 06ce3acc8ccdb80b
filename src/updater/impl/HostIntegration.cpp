#include "updater/impl/HostIntegration.h"

#include "updater/impl/ApplyLock.h"
#include "updater/impl/Extraction.h"
#include "updater/impl/QuotedPath.h"
#include "util/MachineInfo.h"
#include "util/PathHelper.h"

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <random>
#include <system_error>
#include <vector>

namespace hm {

namespace fs = std::filesystem;

namespace {

// An installation that vanished or is no folder is skipped; anything else is not.
bool isMissingFolder(const fs::filesystem_error& e) {
    return e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory;
}

// A file, a link or an empty folder; nothing when missing.
void removeEntry(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot remove", p, ec);
}

fs::path normalised(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

bool holds(const fs::path& folder, const fs::path& inner) {
    const fs::path f = normalised(folder), i = normalised(inner);
    auto fi = f.begin(), ii = i.begin();
    for (; fi != f.end() && !fi->empty(); ++fi, ++ii)
        if (ii == i.end() || *fi != *ii)
            return false;
    return true;
}

// False when the folder is kept whole.  With keepName, the folder's entry of that name
// stays, and so does the folder.
bool removeProductFolder(int verbosity, const fs::path& folder, const fs::path& userDir,
                         const fs::path& keepName = {}) {
    if (holds(folder, userDir)) {
        if (verbosity > 0)
            std::cout << "keeping " << quotedPath(folder) << ": it holds the user's folder " << quotedPath(userDir)
                      << std::endl;
        return false;
    }
    if (verbosity > 0)
        std::cout << "removing " << quotedPath(folder) << std::endl;
    if (keepName.empty()) {
        fs::remove_all(folder);
        return true;
    }
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keepName)
            entries.push_back(entry.path());
    for (const auto& entry : entries)
        fs::remove_all(entry);
    return true;
}

template <class Work>
void forEachInstallation(const PhotoshopVersions& photoshops, Work work) {
    for (const auto& inst : photoshops) {
        try {
            work(inst);
        } catch (const fs::filesystem_error& e) {
            if (!isMissingFolder(e))
                throw;
        } catch (const SymlinkFailed&) {
        }
    }
}

} // namespace

void installIntoAllPhotoshops(int verbosity, const PathHelper& paths, const PhotoshopVersions& photoshops) {
    forEachInstallation(photoshops,
                        [&](const PhotoshopVersions::Installation& inst) { installIntoPhotoshop(verbosity, inst, paths); });
}

void installIntoPhotoshop(int verbosity, const PhotoshopVersions::Installation& inst, const PathHelper& paths) {
    const auto folders = findPluginsFolders(inst);
    if (folders.empty()) {
        if (verbosity > 1)
            std::cout << "no plug-ins folder found under " << quotedPath(PathHelper::toPath(inst.path)) << std::endl;
        return;
    }
    for (const auto& folder : folders)
        installIntoPluginsFolder(verbosity, inst, paths, folder);
}

void installIntoPluginsFolder(int verbosity, const PhotoshopVersions::Installation& inst, const PathHelper& paths,
                              const fs::path& folder) {
    if (verbosity > 1)
        std::cout << "install to " << quotedPath(folder) << std::endl;
    const std::wstring& target = inst.arch == W64 ? paths.plugins64Dir : paths.pluginsDir;
    const fs::path link = folder / kLinkNames[0];
    removeEntry(link);
    createShortcut(PathHelper::toPath(target), link);
}

std::string escapeBackslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\\':
        case '"':
            out += '\\';
            out += c;
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string randomUuid() {
    std::random_device rd;
    uint8_t b[16];
    for (int i = 0; i < 16; i += 4) {
        const uint32_t r = rd();
        for (int k = 0; k < 4; ++k)
            b[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0F];
    }
    return out;
}

fs::path lightroomEditorPath(const PathHelper& paths) {
    return PathHelper::toPath(paths.hmAppDir) / (util::is64BitSystem() ? "64-bit" : "32-bit") / "Orvane";
}

std::string lightroomPreset(const std::string& id, const std::string& editorPath) {
    return "s = {\n"
           "\tid = \"" + escapeBackslashes(id) + "\",\n"
           "\tinternalName = \"Orvane\",\n"
           "\ttitle = \"Orvane\",\n"
           "\ttype = \"ExternalEditor\",\n"
           "\tvalue = {\n"
           "\t\texternalEditingFormat = \"TIFF_ZIP_16_sRGB\",\n"
           "\t\texternalEditingFormat_dpi = 240,\n"
           "\t\texternalEditorFullPath = \"" + escapeBackslashes(editorPath) + "\",\n"
           "\t},\n"
           "\tversion = 0,\n"
           "}\n";
}

void installLightroomPreset(int verbosity, const PathHelper& paths) {
    const fs::path presets = PathHelper::toPath(paths.sysAppDataDir) / "Adobe/Lightroom/External Editor Presets";
    std::error_code ec;
    if (!fs::exists(presets, ec)) {
        if (verbosity > 1)
            std::cout << "No Lightroom prefs in " << quotedPath(presets) << std::endl;
        return;
    }
    if (verbosity > 1)
        std::cout << "install to " << quotedPath(presets) << std::endl;
    replaceFileWithBytes(presets / "Orvane.lrtemplate",
                         lightroomPreset(randomUuid(), lightroomEditorPath(paths).native()));
}

void removeFromAllPhotoshops(int verbosity, const PhotoshopVersions& photoshops) {
    forEachInstallation(photoshops,
                        [&](const PhotoshopVersions::Installation& inst) { removeFromPhotoshop(verbosity, inst); });
}

void removeFromPhotoshop(int verbosity, const PhotoshopVersions::Installation& inst) {
    for (const auto& folder : findPluginsFolders(inst))
        removeFromPluginsFolder(verbosity, folder);
}

void removeFromPluginsFolder(int verbosity, const fs::path& folder) {
    for (const char* name : kLinkNames) {
        const fs::path entry = folder / name;
        if (verbosity > 0)
            std::cout << "removing " << quotedPath(entry) << std::endl;
        removeEntry(entry);
    }
}

void developerUninstall(int verbosity, const PathHelper& paths, const PhotoshopVersions& photoshops,
                        bool keepAppDir) {
    // Nothing is removed from under a live apply, and no apply starts until the end: the
    // lock file stays where every applier looks for it (its folder made for it if need
    // be) until everything else is gone.
    const fs::path docDir = PathHelper::toPath(paths.hmDocDir);
    fs::create_directories(docDir);
    ApplyLock lock(PathHelper::toPath(paths.packageDb));
    try {
        removeFromAllPhotoshops(verbosity, photoshops);
    } catch (const std::exception& e) {
        std::cout << "uninstall from Photoshop failed " << e.what() << std::endl;
    }
    const fs::path userDir = PathHelper::toPath(paths.hmUserDir);
    const bool docDirGoes = removeProductFolder(verbosity, docDir, userDir, lock.path().filename());
    if (!keepAppDir)
        removeProductFolder(verbosity, PathHelper::toPath(paths.hmAppDir), userDir);
    if (docDirGoes) {
        lock.removeFile();
        // what a downloader put there meanwhile stays
        std::error_code ec;
        fs::remove(docDir, ec);
    }
}

void showAdobeDirs(std::ostream& out) {
    const PhotoshopVersions photoshops(false);
    for (const auto& inst : photoshops) {
        for (const auto& folder : findPluginsFolders(inst)) {
            out << quotedPath(folder);
            bool any = false;
            for (const char* name : kLinkNames) {
                std::error_code ec;
                if (fs::exists(fs::symlink_status(folder / name, ec))) {
                    out << " [" << name << "]";
                    any = true;
                }
            }
            if (!any)
                out << " [** NONE **]";
            out << '\n';
        }
    }
    out.flush();
}

} // namespace hm

#include "updater/impl/HostIntegration.h"

#include "updater/impl/ApplyLock.h"
#include "updater/impl/Extraction.h"
#include "updater/impl/QuotedPath.h"
#include "util/MachineInfo.h"
#include "util/PathHelper.h"
#include "util/UserFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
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

// p, an entry of the open folder dirFd: a file, a link or an empty folder; nothing when
// missing.  A read-only folder refuses even the removal of what it does not hold: that
// is no failure either.
void removeEntry(int dirFd, const fs::path& p) {
    const std::string name = p.filename();
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if ((errno == EISDIR || errno == EPERM) && ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0)
        return;
    const int err = errno;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return;
    throw std::system_error(err, std::system_category(), "cannot remove " + quotedPath(p));
}

void removeEntry(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory)
        return;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return;
    throw std::system_error(ec, "cannot remove " + quotedPath(p));
}

bool isLink(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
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

// Where the user's folder leads: itself and whatever a link in it leads to (a folder of
// recipes or stylets kept in a product folder, say).
std::vector<fs::path> userPlaces(const fs::path& userDir) {
    std::vector<fs::path> places{normalised(userDir)};
    std::error_code ec;
    for (fs::recursive_directory_iterator it(userDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_symlink(ec))
            places.push_back(normalised(it->path()));
    return places;
}

// True, after saying so, when folder holds the user's folder, or a place of the user's
// holds folder, and so is kept whole.
bool keptForUser(int verbosity, const fs::path& folder, const fs::path& userDir,
                 const std::vector<fs::path>& places) {
    const bool kept = holds(folder, userDir)
                      || std::any_of(places.begin(), places.end(), [&](const fs::path& p) { return holds(p, folder); });
    if (kept && verbosity > 0)
        std::cout << "keeping " << quotedPath(folder) << ": it holds the user's folder " << quotedPath(userDir)
                  << std::endl;
    return kept;
}

// Removes what folder holds but its entry keepName, the user's places and the folders on
// the way to them.  A link goes as a link, whatever it leads to.
void removeAllBut(int verbosity, const fs::path& folder, const std::vector<fs::path>& places,
                  const fs::path& keepName) {
    const fs::path base = normalised(folder);
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keepName)
            names.push_back(entry.path().filename());
    for (const auto& name : names) {
        const fs::path at = base / name;
        bool onTheWay = false, place = false;
        for (const auto& p : places) {
            place = place || at == p;
            onTheWay = onTheWay || holds(at, p);
        }
        if (place && verbosity > 0)
            std::cout << "keeping " << quotedPath(folder / name) << ": the user's folder leads there" << std::endl;
        if (place)
            continue;
        if (onTheWay && !isLink(folder / name) && fs::is_directory(folder / name)) {
            removeAllBut(verbosity, folder / name, places, {});
            std::error_code ec;
            fs::remove(folder / name, ec);  // stays when it holds a place
        } else {
            fs::remove_all(folder / name);
        }
    }
}

// False when the folder is kept whole.  With keepName, the folder's entry of that name
// stays, and so does the folder.
bool removeProductFolder(int verbosity, const fs::path& folder, const fs::path& userDir,
                         const fs::path& keepName = {}) {
    const std::vector<fs::path> places = userPlaces(userDir);
    if (keptForUser(verbosity, folder, userDir, places))
        return false;
    if (verbosity > 0)
        std::cout << "removing " << quotedPath(folder) << std::endl;
    // A folder that is a link may lead anywhere, to a folder of the user's own: only the
    // link goes (remove_all follows no link, but a listing of the folder would).
    const bool holdsAPlace =
        std::any_of(places.begin(), places.end(), [&](const fs::path& p) { return holds(folder, p); });
    if (isLink(folder) || (keepName.empty() && !holdsAPlace)) {
        fs::remove_all(folder);
        return true;
    }
    removeAllBut(verbosity, folder, places, keepName);
    if (keepName.empty()) {
        std::error_code ec;
        fs::remove(folder, ec);
    }
    return true;
}

// Gathers the sentences of the failures of a step that goes on past each.
class Failures {
public:
    void add(const std::string& sentence) { text_ += (text_.empty() ? "" : " ") + sentence; }
    void throwAny() const {
        if (!text_.empty())
            throw std::runtime_error(text_);
    }

private:
    std::string text_;
};

// Whatever keeps one installation from being linked leaves the others to be linked; the
// step then fails with each failure's sentence.  An installation that vanished or is no
// folder is no failure.
template <class Work>
void forEachInstallation(const PhotoshopVersions& photoshops, Work work) {
    Failures failures;
    for (const auto& inst : photoshops) {
        try {
            work(inst);
        } catch (const fs::filesystem_error& e) {
            if (!isMissingFolder(e))
                failures.add(linkFailureText(PathHelper::toPath(inst.path), e.what()));
        } catch (const std::exception& e) {
            failures.add(e.what());
        }
    }
    failures.throwAny();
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
    Failures failures;
    for (const auto& folder : folders) {
        try {
            installIntoPluginsFolder(verbosity, inst, paths, folder);
        } catch (const fs::filesystem_error& e) {
            if (!isMissingFolder(e))
                failures.add(linkFailureText(folder, e.what()));
        } catch (const std::exception& e) {
            failures.add(e.what());
        }
    }
    failures.throwAny();
}

void installIntoPluginsFolder(int verbosity, const PhotoshopVersions::Installation& inst, const PathHelper& paths,
                              const fs::path& folder) {
    if (verbosity > 1)
        std::cout << "install to " << quotedPath(folder) << std::endl;
    const std::wstring& target = inst.arch == W64 ? paths.plugins64Dir : paths.pluginsDir;
    // Every step in the one folder opened here, whatever its path leads to meanwhile.
    const util::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int openError = dir ? 0 : errno;
    if (openError == ENOENT || openError == ENOTDIR)
        throw fs::filesystem_error("cannot open the plug-ins folder", folder,
                                   std::error_code(openError, std::system_category()));
    if (openError)
        throw SymlinkFailed(linkFailureText(folder, "it cannot be opened: " + std::system_category().message(openError)));
    const fs::path link = folder / kLinkNames[0];
    try {
        removeEntry(dir.get(), link);
        removeShortcutTemporaries(dir.get(), link);
    } catch (const std::exception& e) {
        throw SymlinkFailed(linkFailureText(folder, e.what()));
    }
    // A folder at the shortcut's own name would take the link inside it.
    const fs::path lnk = folder / kLinkNames[2];
    struct stat st {};
    if (::fstatat(dir.get(), kLinkNames[2], &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw SymlinkFailed(linkFailureText(folder, quotedPath(lnk) + " is a folder; remove it and run this again"));
    try {
        createShortcut(PathHelper::toPath(target), link, dir.get());
    } catch (const SymlinkFailed& e) {
        throw SymlinkFailed(linkFailureText(folder, e.what()));
    }
}

std::string linkFailureText(const fs::path& folder, std::string why) {
    return "The plug-ins could not be linked into the plug-ins folder " + quotedPath(folder) + ": "
           + asClause(std::move(why)) + ".";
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
    // The folder is the user's: a run with other rights (root with the user's HOME) goes
    // through none of the user's links to it.
    const fs::path file = presets / "Orvane.lrtemplate";
    auto failed = [&](std::string why) {
        return std::runtime_error("The Lightroom preset " + quotedPath(file) + " could not be written: "
                                  + asClause(std::move(why))
                                  + ". Make its folder writable for this user, or remove what stands at its name, "
                                    "then run the installer again.");
    };
    util::FileDescriptor folder;
    std::error_code ec;
    bool present = true;
    if (util::writesAsOwnerOf(presets)) {
        present = fs::exists(presets, ec);
    } else {
        try {
            folder = util::openFolderFollowingNoUserLink(presets, false);
        } catch (const util::LinkInTheWay& e) {
            if (verbosity > 0)
                std::cout << "The photo manager's preset folder " << quotedPath(presets)
                          << " lies behind the symbolic link " << quotedPath(e.link())
                          << ", which a run with other rights than its owner's does not follow; the preset was not "
                             "written. Replace the link with the folder it leads to, or run \"updater "
                             "--self-install-ps\" as its owner."
                          << std::endl;
            return;
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::no_such_file_or_directory)
                throw failed(e.what());
            present = false;
        }
    }
    if (!present) {
        if (verbosity > 1)
            std::cout << "No Lightroom prefs in " << quotedPath(presets) << std::endl;
        return;
    }
    if (verbosity > 1)
        std::cout << "install to " << quotedPath(presets) << std::endl;
    try {
        replaceFileWithBytes(file, lightroomPreset(randomUuid(), lightroomEditorPath(paths).native()), folder.get());
    } catch (const std::exception& e) {
        throw failed(e.what());
    }
}

// A link that stays must not keep the others: every one is tried, then the step fails.
void removeFromAllPhotoshops(int verbosity, const PhotoshopVersions& photoshops) {
    Failures failures;
    for (const auto& inst : photoshops) {
        try {
            removeFromPhotoshop(verbosity, inst);
        } catch (const fs::filesystem_error& e) {
            if (!isMissingFolder(e))
                failures.add(unlinkFailureText(PathHelper::toPath(inst.path), e.what()));
        } catch (const std::runtime_error& e) {
            failures.add(e.what());
        }
    }
    failures.throwAny();
}

void removeFromPhotoshop(int verbosity, const PhotoshopVersions::Installation& inst) {
    Failures failures;
    for (const auto& folder : findPluginsFolders(inst)) {
        try {
            removeFromPluginsFolder(verbosity, folder);
        } catch (const std::runtime_error& e) {
            failures.add(e.what());
        }
    }
    failures.throwAny();
}

void removeFromPluginsFolder(int verbosity, const fs::path& folder) {
    Failures failures;
    for (const char* name : kLinkNames) {
        const fs::path entry = folder / name;
        if (verbosity > 0)
            std::cout << "removing " << quotedPath(entry) << std::endl;
        try {
            removeEntry(entry);
        } catch (const std::system_error& e) {
            failures.add(unlinkFailureText(folder, e.what()));
        }
    }
    // The link a killed run left at its temporary name.
    const util::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int openError = dir ? 0 : errno;
    try {
        if (dir)
            removeShortcutTemporaries(dir.get(), folder / kLinkNames[2]);
        else if (openError != ENOENT && openError != ENOTDIR)
            throw std::system_error(openError, std::system_category(), "cannot open " + quotedPath(folder));
    } catch (const std::runtime_error& e) {
        failures.add(unlinkFailureText(folder, e.what()));
    }
    failures.throwAny();
}

std::string unlinkFailureText(const fs::path& folder, std::string why) {
    return "The plug-ins could not be unlinked from the plug-ins folder " + quotedPath(folder) + ": "
           + asClause(std::move(why)) + "; remove it by hand.";
}

namespace {

void removeProductFolders(int verbosity, const PathHelper& paths, const fs::path& docDir, bool docDirIsLink,
                          std::optional<ApplyLock>& lock, bool keepAppDir) {
    std::error_code ec;
    const fs::path userDir = PathHelper::toPath(paths.hmUserDir);
    const bool docDirGoes = docDirIsLink ? !keptForUser(verbosity, docDir, userDir, userPlaces(userDir))
                                         : removeProductFolder(verbosity, docDir, userDir, lock->path().filename());
    if (!keepAppDir)
        removeProductFolder(verbosity, PathHelper::toPath(paths.hmAppDir), userDir);
    if (!docDirGoes)
        return;
    if (lock)
        lock->removeFile();
    if (docDirIsLink) {
        if (verbosity > 0)
            std::cout << "removing " << quotedPath(docDir) << std::endl;
        removeEntry(docDir);
    } else {
        // what a downloader put there meanwhile stays
        fs::remove(docDir, ec);
    }
}

} // namespace

void developerUninstall(int verbosity, const PathHelper& paths, const PhotoshopVersions& photoshops,
                        bool keepAppDir) {
    // Nothing is removed from under a live apply, and no apply starts until the end: the
    // lock file stays where every applier looks for it (its folder made for it if need
    // be) until everything else is gone.  A shared folder that is a link is removed as a
    // link, last; what it leads to is not the product's to remove.  A link that leads to
    // no folder leads no applier anywhere either: it needs no lock.
    const fs::path docDir = PathHelper::toPath(paths.hmDocDir);
    const bool docDirIsLink = isLink(docDir);
    if (!docDirIsLink)
        fs::create_directories(docDir);
    std::optional<ApplyLock> lock;
    std::error_code ec;
    if (!docDirIsLink || fs::is_directory(docDir, ec))
        lock.emplace(PathHelper::toPath(paths.packageDb));
    // A link that stays leads to a folder that goes: the run fails for it, after the rest.
    std::string unlinkFailure;
    try {
        removeFromAllPhotoshops(verbosity, photoshops);
    } catch (const std::exception& e) {
        unlinkFailure = e.what();
    }
    removeProductFolders(verbosity, paths, docDir, docDirIsLink, lock, keepAppDir);
    if (!unlinkFailure.empty())
        throw std::runtime_error(unlinkFailure);
}


void showAdobeDirs(std::ostream& out) {
    const PhotoshopVersions photoshops(false);
    for (const auto& inst : photoshops) {
        for (const auto& folder : findPluginsFolders(inst)) {
            out << quotedPath(folder);
            bool any = false;
            for (const char* name : kLinkNames) {
                std::error_code ec;
                const auto st = fs::symlink_status(folder / name, ec);
                // A folder where the shortcut should be links nothing.
                const bool shortcut = name == std::string_view(kLinkNames[2]);
                if (fs::exists(st) && !(shortcut && fs::is_directory(st))) {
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

/*
 * Works out the system folders from the environment, the passwd entry and fixed defaults, and
 * builds the product's paths on top of them. Each getter except getTempDir asks for HM_HOME first
 * and turns to the other sources only without it. The constructor stores the getters' results and
 * extends them through join, which goes from wide text to bytes and back. widen and narrow do that
 * conversion, and checkedPath stands at the end of each route.
 */
#include "util/PathHelper.h"

#include "util/Assert.h"
#include "util/log/SecureFile.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnit = "src/util/PathHelper";

// A process with raised rights takes no folder from its caller's environment: with
// HM_HOME, HOME, the XDG variables or TMPDIR unset, the folders come from the passwd
// entry and the system's defaults.
std::string env(const char* name) {
    if (logging::SecureFile::raisedRights())
        return {};
    const char* v = std::getenv(name);
    // An unset variable and an empty one look alike to the callers, so an empty HM_HOME counts as
    // not set.
    return v ? std::string(v) : std::string();
}

// Every folder of the record moves under HM_HOME when it is set.
std::optional<fs::path> hmHome() {
    std::string v = env("HM_HOME");
    if (v.empty())
        return std::nullopt;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(v), ec);
    // Returning nothing here would send the callers to the real system folders although HM_HOME
    // was set, so this throws.
    if (ec)
        util::throwAssertFormatted("!ec", kUnit, __LINE__, " HM_HOME \"%s\" cannot be made absolute: %s",
                                   v.c_str(), ec.message().c_str());
    // With the current folder /work, "a/../t" becomes /work/t. The ".." is removed as text,
    // without following symbolic links.
    return p.lexically_normal();
}

// An empty result means that neither HOME nor the passwd entry of the real user holds an absolute
// path.
fs::path homeFolder() {
    fs::path home(env("HOME"));
    if (home.is_absolute())
        return home;
    // sysconf returns -1 when the system names no limit; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
    // tested. pw_dir points into buf, and the path built below copies it.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
        fs::path dir(found->pw_dir);
        if (dir.is_absolute())
            return dir;
    }
    return {};
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are
// to be ignored), else the default under the home folder; empty without a home.
fs::path xdgFolder(const char* var, const char* underHome) {
    fs::path p(env(var));
    if (p.is_absolute())
        return p;
    fs::path home = homeFolder();
    // Appending to an empty path would give the relative ".config", so the empty path is passed on
    // for the caller to handle.
    return home.empty() ? fs::path() : home / underHome;
}

std::wstring wide(const fs::path& p) {
    return PathHelper::widen(p.native());
}

// sub must be relative: an absolute one would replace base when appended with "/".
std::wstring join(const std::wstring& base, const char* sub) {
    return PathHelper::checkedPath(wide(PathHelper::toPath(base) / sub));
}

} // namespace

// The environment is consulted on each call, so a later change to HM_HOME shows in the getters but
// not in a record already built.
std::wstring PathHelper::getSysAppDir() {
    if (auto h = hmHome())
        return checkedPath(wide(*h / "opt"));
    return checkedPath(L"/opt");
}

std::wstring PathHelper::getSysApp64Dir() {
    return getSysAppDir();
}

// Unlike getSysUserDir, this has no shared folder to fall back on: with no HM_HOME, no absolute
// XDG_CONFIG_HOME and no home folder it throws, and so does the constructor.
std::wstring PathHelper::getSysAppDataDir() {
    if (auto h = hmHome())
        return checkedPath(wide(*h / "config"));
    fs::path p = xdgFolder("XDG_CONFIG_HOME", ".config");
    if (p.empty())
        util::throwAssertFormatted("!p.empty()", kUnit, __LINE__,
                                   "getSysAppDataDir no home folder (HOME unset, no passwd entry)");
    return checkedPath(wide(p));
}

std::wstring PathHelper::getSysDocDir() {
    if (auto h = hmHome())
        return checkedPath(wide(*h / "share"));
    return checkedPath(L"/usr/local/share");
}

std::wstring PathHelper::getSysUserDir() {
    if (auto h = hmHome())
        return checkedPath(wide(*h / "data"));
    fs::path p = xdgFolder("XDG_DATA_HOME", ".local/share");
    // Without a home folder the user's data goes with the shared data.
    if (p.empty())
        return getSysDocDir();
    return checkedPath(wide(p));
}

std::wstring PathHelper::getRegistryDir() {
    if (auto h = hmHome())
        return checkedPath(wide(*h / "registry"));
    return checkedPath(L"/etc/Hollowmere/registry");
}

std::wstring PathHelper::getTempDir() {
    fs::path p(env("TMPDIR"));
    // An unset TMPDIR gives an empty path, which is not absolute either and so ends up as /tmp.
    if (!p.is_absolute())
        p = "/tmp";
    return checkedPath(wide(p));
}

// Hands its argument back so that it can wrap an expression. It tests for emptiness alone; that a
// path is absolute is up to whoever built it.
std::wstring PathHelper::checkedPath(const std::wstring& p) {
    if (p.empty())
        util::throwAssertFormatted("!p.empty()", kUnit, __LINE__, " all PathHelper paths must be non-empty");
    return p;
}

// Members are initialised in the order the header declares them, whatever the order here. A folder
// must therefore be declared before the paths joined to it, or join would read a string not yet
// constructed. With HM_HOME=/t, sysDocDir is /t/share, hmDocDir /t/share/Hollowmere and packageDb
// /t/share/Hollowmere/package.db.
PathHelper::PathHelper()
    : sysAppDir(getSysAppDir()),
      sysApp64Dir(getSysApp64Dir()),
      sysAppDataDir(getSysAppDataDir()),
      sysDocDir(getSysDocDir()),
      sysUserDir(getSysUserDir()),
      hmAppDir(join(sysAppDir, "Hollowmere")),
      hmDocDir(join(sysDocDir, "Hollowmere")),
      hmUserDir(join(sysUserDir, "Hollowmere")),
      downloaderExe(join(hmAppDir, "hm_bin/downloader.exe")),
      updaterExe(join(hmAppDir, "hm_bin/updater.exe")),
      incomingDir(join(hmDocDir, "Downloader/incoming")),
      pluginsDir(join(hmAppDir, "Plugins")),
      plugins64Dir(join(hmAppDir, "Plugins64")),
      recipesDir(join(hmUserDir, "Recipes")),
      sharedStyletsDir(join(hmDocDir, "Stylets")),
      userStyletsDir(join(hmUserDir, "Stylets")),
      assetsDir(join(hmAppDir, "Support Files/assets")),
      packageDb(join(hmDocDir, "package.db")),
      historiesFile(join(hmUserDir, "histories.txt")),
      favoritesFile(join(hmUserDir, "favorites.txt")),
      sharedCategoriesFile(join(sharedStyletsDir, "categories.txt")),
      userCategoriesFile(join(hmUserDir, "categories.txt")),
      settingsFile(join(hmUserDir, "settings.ini")),
      iniFile(join(hmUserDir, "hm.ini")),
      prefsFile(join(hmUserDir, "hm.prefs")) {}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), so that
// every byte that is not part of a valid sequence maps to its own escape and back.
std::wstring PathHelper::widen(std::string_view bytes) {
    std::wstring out;
    // Each byte yields at most one wide character, so this is enough room.
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // The bounds test comes first, so a sequence cut off at the end of the input fails instead of
    // being read past.
    auto cont = [&](std::size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        uint32_t c = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            // C3 A9 gives 3 << 6 | 0x29 = U+00E9. Lead bytes C0 and C1 are excluded above because
            // they could start nothing but overlong forms.
            c = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            const unsigned char b1 = s[i + 1];
            // After E0 a second byte below A0 would be overlong; after ED one from A0 up would
            // encode a surrogate.
            if ((b != 0xE0 || b1 >= 0xA0) && (b != 0xED || b1 < 0xA0)) {
                c = (b & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
                len = 3;
            }
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const unsigned char b1 = s[i + 1];
            // After F0 a second byte below 90 would be overlong; after F4 one from 90 up would
            // exceed U+10FFFF.
            if ((b != 0xF0 || b1 >= 0x90) && (b != 0xF4 || b1 < 0x90)) {
                c = (b & 0x07u) << 18 | (b1 & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
                len = 4;
            }
        }
        // One byte alone is escaped and decoding resumes at the next, so E2 41 gives U+DCE2 and
        // then "A". Bytes below 80 never get here, which keeps the escapes within U+DC80..U+DCFF.
        if (len == 0) {
            c = 0xDC00u + b;
            len = 1;
        }
        // Relies on the 32-bit wchar_t of Linux: characters above U+FFFF take one element.
        out.push_back(static_cast<wchar_t>(c));
        i += len;
    }
    return out;
}

std::string PathHelper::narrow(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        auto c = static_cast<uint32_t>(wc);
        // This test has to precede the three-byte case, which would otherwise encode the escape as
        // a character instead of restoring its single byte.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC gives E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // A value beyond Unicode has no encoding and is written as U+FFFD, the replacement
            // character.
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

std::filesystem::path PathHelper::toPath(std::wstring_view wide) {
    return fs::path(narrow(wide));
}

} // namespace hm

#pragma once
// The record of every system and product folder and file the programs use.
//
// Built once by its constructor (on any thread), then immutable: copies may be read on
// any thread.  Nothing is created, checked for existence or opened; every path is
// absolute and non-empty, or construction throws the std::logic_error of
// throwAssertFormatted.
//
// System folders on this platform:
//   sysAppDir, sysApp64Dir  /opt (one program folder for every word size)
//   sysAppDataDir           $XDG_CONFIG_HOME, else $HOME/.config
//   sysDocDir               /usr/local/share (data shared by all users)
//   sysUserDir              $XDG_DATA_HOME, else $HOME/.local/share; with no home
//                           folder at all, sysDocDir
// When the environment variable HM_HOME is set, every one of them lives under it
// instead (HM_HOME/opt, HM_HOME/config, HM_HOME/share, HM_HOME/data), so that tests
// and CI never touch the real home folder or the system's folders.  A process running
// with raised rights (real and effective user or group differ) ignores HM_HOME, HOME,
// TMPDIR and the XDG variables.
//
// The paths are wide strings holding the file names' bytes decoded as UTF-8 (bytes
// that are not UTF-8 are kept as U+DC80..U+DCFF).  The standard library's own
// conversion of wide paths accepts only ASCII here, so turn them into file-system
// paths or narrow text with toPath and narrow, never with std::filesystem::path(w).

#include <filesystem>
#include <string>
#include <string_view>

namespace hm {

struct PathHelper {
    // System folders.
    std::wstring sysAppDir;
    std::wstring sysApp64Dir;
    std::wstring sysAppDataDir;
    std::wstring sysDocDir;
    std::wstring sysUserDir;

    // The maker's folders and the companion programs.
    std::wstring hmAppDir;   // program files
    std::wstring hmDocDir;   // data shared by all users
    std::wstring hmUserDir;  // the user's own data
    std::wstring downloaderExe;
    std::wstring updaterExe;

    // Product folders and files.
    std::wstring incomingDir;
    std::wstring pluginsDir;
    std::wstring plugins64Dir;
    std::wstring recipesDir;
    std::wstring sharedStyletsDir;
    std::wstring userStyletsDir;
    std::wstring assetsDir;
    std::wstring packageDb;
    std::wstring historiesFile;
    std::wstring favoritesFile;
    std::wstring sharedCategoriesFile;  // inside the shared stylet folder
    std::wstring userCategoriesFile;    // in hmUserDir, not in the user's stylet folder
    std::wstring settingsFile;
    std::wstring iniFile;
    std::wstring prefsFile;

    PathHelper();

    static std::wstring getSysAppDir();
    static std::wstring getSysApp64Dir();
    static std::wstring getSysAppDataDir();
    static std::wstring getSysDocDir();
    static std::wstring getSysUserDir();

    // The registry stand-in's root, a read-only tree of plain files: HM_HOME/registry,
    // else /etc/Hollowmere/registry.
    static std::wstring getRegistryDir();

    // TMPDIR when it names an absolute folder, else /tmp; not moved by HM_HOME, since
    // the log and dump files need a folder that exists.
    static std::wstring getTempDir();

    // The non-empty check every path passes.
    static std::wstring checkedPath(const std::wstring& p);

    // Lossless conversions between file-name bytes and the wide form above:
    // narrow(widen(s)) == s for every byte string s.
    static std::wstring widen(std::string_view bytes);
    static std::string narrow(std::wstring_view wide);
    static std::filesystem::path toPath(std::wstring_view wide);
};

} // namespace hm

/*
 * Checks how the application's folders and files are derived from environment variables, and how
 * path text converts between bytes and wide strings. A test sets the variables through an
 * EnvGuard, then builds a PathHelper or calls one of its static functions, and compares the
 * narrowed paths. The order matters, since the object's path members reflect the environment at
 * the time it is built. The guard changes the environment of the whole process, so tests using it
 * must not run on parallel threads. The last test repeats the check with raised rights, where the
 * variables must have no effect.
 */
#include "util/PathHelper.h"

#include "util/RaisedRights.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

using hm::PathHelper;

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    ~EnvGuard() {
        // An empty optional records that the variable did not exist, which differs from one set to
        // an empty string, so it is removed again and not set to "".
        for (auto& [name, old] : saved) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // A null value removes the variable for the length of the test.
    void set(const std::string& name, const char* value) {
        // Only the first change to a name saves the old value. TempDir sets TMPDIR three times,
        // and saving again would restore a test value at the end. The text is copied at once
        // because a later setenv may invalidate what getenv returned.
        if (!saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

std::string n(const std::wstring& w) {
    return PathHelper::narrow(w);
}

} // namespace

TEST(PathHelper, EveryPathUnderHmHome) {
    EnvGuard env;
    env.set("HM_HOME", "/scratch/home");
    env.set("XDG_CONFIG_HOME", "/elsewhere/config");  // ignored under HM_HOME
    PathHelper p;
    // The table points into p, so p has to outlive it. HM_HOME replaces the system folders as well
    // as the user's: opt for programs, share for common data, data for the user and config for
    // settings folders. The two program folders are the same, yet Plugins and Plugins64 stay
    // apart. The shared categories file lies inside Stylets while the user's lies beside it.
    const std::pair<const std::wstring*, const char*> expected[] = {
        {&p.sysAppDir, "/scratch/home/opt"},
        {&p.sysApp64Dir, "/scratch/home/opt"},
        {&p.sysAppDataDir, "/scratch/home/config"},
        {&p.sysDocDir, "/scratch/home/share"},
        {&p.sysUserDir, "/scratch/home/data"},
        {&p.hmAppDir, "/scratch/home/opt/Hollowmere"},
        {&p.hmDocDir, "/scratch/home/share/Hollowmere"},
        {&p.hmUserDir, "/scratch/home/data/Hollowmere"},
        {&p.downloaderExe, "/scratch/home/opt/Hollowmere/hm_bin/downloader.exe"},
        {&p.updaterExe, "/scratch/home/opt/Hollowmere/hm_bin/updater.exe"},
        {&p.incomingDir, "/scratch/home/share/Hollowmere/Downloader/incoming"},
        {&p.pluginsDir, "/scratch/home/opt/Hollowmere/Plugins"},
        {&p.plugins64Dir, "/scratch/home/opt/Hollowmere/Plugins64"},
        {&p.recipesDir, "/scratch/home/data/Hollowmere/Recipes"},
        {&p.sharedStyletsDir, "/scratch/home/share/Hollowmere/Stylets"},
        {&p.userStyletsDir, "/scratch/home/data/Hollowmere/Stylets"},
        {&p.assetsDir, "/scratch/home/opt/Hollowmere/Support Files/assets"},
        {&p.packageDb, "/scratch/home/share/Hollowmere/package.db"},
        {&p.historiesFile, "/scratch/home/data/Hollowmere/histories.txt"},
        {&p.favoritesFile, "/scratch/home/data/Hollowmere/favorites.txt"},
        {&p.sharedCategoriesFile, "/scratch/home/share/Hollowmere/Stylets/categories.txt"},
        {&p.userCategoriesFile, "/scratch/home/data/Hollowmere/categories.txt"},
        {&p.settingsFile, "/scratch/home/data/Hollowmere/settings.ini"},
        {&p.iniFile, "/scratch/home/data/Hollowmere/hm.ini"},
        {&p.prefsFile, "/scratch/home/data/Hollowmere/hm.prefs"},
    };
    for (auto& [member, path] : expected)
        EXPECT_EQ(n(*member), path);

    PathHelper copy = p;
    EXPECT_EQ(copy.prefsFile, p.prefsFile);
    EXPECT_EQ(copy.sysAppDir, p.sysAppDir);
}

TEST(PathHelper, RelativeHmHomeBecomesAbsolute) {
    EnvGuard env;
    env.set("HM_HOME", "rel/home");
    PathHelper p;
    EXPECT_TRUE(PathHelper::toPath(p.iniFile).is_absolute());
    // A relative HM_HOME is resolved against the current directory, so the result depends on where
    // the test program was started.
    EXPECT_EQ(PathHelper::toPath(p.iniFile), std::filesystem::current_path() / "rel/home/data/Hollowmere/hm.ini");
}

TEST(PathHelper, XdgFoldersWithoutHmHome) {
    // A null pointer means the variable is unset. In the last row both the relative and the empty
    // value fall back to the defaults under HOME.
    struct Case {
        const char* home;
        const char* config;
        const char* data;
        const char* appData;
        const char* user;
    } cases[] = {
        {"/home/ann", nullptr, nullptr, "/home/ann/.config", "/home/ann/.local/share"},
        {"/home/ann", "/x/cfg", "/x/data", "/x/cfg", "/x/data"},
        {"/home/ann", "rel/cfg", "", "/home/ann/.config", "/home/ann/.local/share"},  // relative: ignored
    };
    for (auto& c : cases) {
        // Declared inside the loop, so the environment is restored after each row and no row sees
        // the values of the one before.
        EnvGuard env;
        // HM_HOME takes precedence, so one set by the person running the tests would hide the XDG
        // variables.
        env.set("HM_HOME", nullptr);
        env.set("HOME", c.home);
        env.set("XDG_CONFIG_HOME", c.config);
        env.set("XDG_DATA_HOME", c.data);
        PathHelper p;
        EXPECT_EQ(n(p.sysAppDataDir), c.appData);
        EXPECT_EQ(n(p.sysUserDir), c.user);
        EXPECT_EQ(n(p.hmUserDir), std::string(c.user) + "/Hollowmere");
        // The system folders are fixed and do not follow HOME or the XDG variables.
        EXPECT_EQ(n(p.sysAppDir), "/opt");
        EXPECT_EQ(n(p.sysApp64Dir), "/opt");
        EXPECT_EQ(n(p.sysDocDir), "/usr/local/share");
        EXPECT_EQ(n(p.packageDb), "/usr/local/share/Hollowmere/package.db");
    }
}

TEST(PathHelper, FileNamesThatAreNotAsciiSurvive) {
    EnvGuard env;
    // UTF-8 "é" and a stray Latin-1 byte.
    env.set("HM_HOME", "/scratch/J\xc3\xa9r\xf4me");
    PathHelper p;
    EXPECT_EQ(p.hmUserDir, std::wstring(L"/scratch/J\u00e9r") + wchar_t(0xDCF4) + L"me/data/Hollowmere");
    EXPECT_EQ(PathHelper::toPath(p.iniFile).native(), "/scratch/J\xc3\xa9r\xf4me/data/Hollowmere/hm.ini");
}

TEST(PathHelper, WidenNarrowRoundTrip) {
    const char* samples[] = {
        "", "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "\xff\xfe", "\xc3", "\xe2\x82", "\xc0\xaf",  // truncated and overlong forms
        "\xed\xa0\x80", "\xed\xb3\xbf",              // encoded surrogates are not UTF-8
        "\xf4\x90\x80\x80",                          // above U+10FFFF
    };
    // File names may hold any bytes, so invalid input has to survive too. The encoded surrogates
    // show why the decoder must be strict: "\xed\xb3\xbf" would decode to 0xDCFF, the very value
    // that stands for a stray ff byte, and would come back as one byte instead of three.
    for (const char* s : samples)
        EXPECT_EQ(PathHelper::narrow(PathHelper::widen(s)), s);
    EXPECT_EQ(PathHelper::widen("caf\xc3\xa9\xff"), std::wstring(L"caf\u00e9") + wchar_t(0xDCFF));
    // One wide character is expected, which relies on the 32-bit wchar_t of Linux.
    EXPECT_EQ(PathHelper::widen("\xf0\x9f\x98\x80"), std::wstring(1, wchar_t(0x1F600)));
}

TEST(PathHelper, EmptyPathIsAnAssertion) {
    try {
        // An empty path is reported by a thrown logic_error, so the process goes on; a valid path
        // is returned unchanged, as the last line of the test shows.
        PathHelper::checkedPath(L"");
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("ASSERT at src/util/PathHelper:", 0), 0u) << what;
        EXPECT_NE(what.find(": !p.empty() all PathHelper paths must be non-empty"), std::string::npos) << what;
    }
    EXPECT_EQ(PathHelper::checkedPath(L"/x"), L"/x");
}

TEST(PathHelper, TempDir) {
    EnvGuard env;
    env.set("TMPDIR", "/var/scratch");
    EXPECT_EQ(n(PathHelper::getTempDir()), "/var/scratch");
    // The static functions read the environment on each call, so no new object is needed between
    // the changes. A TMPDIR that is relative or unset gives /tmp.
    env.set("TMPDIR", "relative");
    EXPECT_EQ(n(PathHelper::getTempDir()), "/tmp");
    env.set("TMPDIR", nullptr);
    EXPECT_EQ(n(PathHelper::getTempDir()), "/tmp");
}

TEST(PathHelper, RegistryDir) {
    EnvGuard env;
    env.set("HM_HOME", "/scratch/home");
    EXPECT_EQ(n(PathHelper::getRegistryDir()), "/scratch/home/registry");
    env.set("HM_HOME", nullptr);
    EXPECT_EQ(n(PathHelper::getRegistryDir()), "/etc/Hollowmere/registry");
}

TEST(PathHelper, RaisedRightsIgnoreTheEnvironment) {
    // Without the needed rights the test is skipped, not passed, so the gap shows up in the
    // results.
    if (!hm::test::canRaiseRights())
        GTEST_SKIP() << "needs root to run a child with raised rights";
    EnvGuard env;
    // The values share the text "hm-raised", so a single search over the joined paths finds a leak
    // from any of these variables.
    env.set("HM_HOME", "/tmp/hm-raised");
    env.set("HOME", "/tmp/hm-raised-home");
    env.set("XDG_CONFIG_HOME", "/tmp/hm-raised-config");
    env.set("XDG_DATA_HOME", "/tmp/hm-raised-data");
    env.set("TMPDIR", "/tmp/hm-raised-tmp");
    // The outcome comes back as the child's exit code: 1 if a path came from the environment, 2 if
    // the program or temporary folder is not its default, 0 if all is as expected.
    const int code = hm::test::runWithRaisedRights([] {
        // Built inside the child on purpose: an object made before the rights were raised would
        // already hold paths taken from the variables.
        const PathHelper p;
        const std::string all = n(p.sysAppDir) + n(p.sysAppDataDir) + n(p.sysDocDir) + n(p.sysUserDir) +
                                n(PathHelper::getTempDir()) + n(PathHelper::getRegistryDir());
        if (all.find("hm-raised") != std::string::npos)
            return 1;
        return n(p.sysAppDir) == "/opt" && n(PathHelper::getTempDir()) == "/tmp" ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
}

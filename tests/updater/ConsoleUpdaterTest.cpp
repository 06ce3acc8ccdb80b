#include "updater/impl/ConsoleUpdater.h"

#include "updater/HostHome.h"
#include "updater/TestZip.h"
#include "updater/impl/ApplyLock.h"
#include "updater/impl/PackageDb.h"
#include "util/PathHelper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using hm::PackageDb;
using hm::PathHelper;
using hm::test::HostHome;
using hm::test::readWholeFile;
using hm::test::sha1OfBytes;

namespace {

struct Result {
    int code;
    std::string out, err;
};

Result run(std::vector<std::string> args) {
    args.insert(args.begin(), "updater");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = hm::consoleUpdaterMain(static_cast<int>(args.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    return {code, out, testing::internal::GetCapturedStderr()};
}

fs::path p(const std::wstring& w) {
    return PathHelper::toPath(w);
}

} // namespace

TEST(ConsoleUpdater, ExitCodes) {
    HostHome home;
    const struct {
        std::vector<std::string> args;
        int code;
        const char* out;  // a part of standard output
        const char* err;  // a part of standard error
    } cases[] = {
        {{"--help"}, 1, "usage: updater [options]", ""},
        {{"-h"}, 1, "Developer options", ""},
        {{"--no-such-option"}, 2, "", "unrecognised option '--no-such-option'"},
        {{"--upgrade-schema=two"}, 2, "", "upgrade-schema"},
        {{"stray"}, 2, "", "too many positional options"},
        {{}, 1, "error: There is nothing to install: the package records \"", "caught There is nothing to install"},
        // An unsigned option takes no sign, however the parser would wrap it.
        {{"--upgrade-schema=-1"}, 2, "", "upgrade-schema"},
        {{"--upgrade-schema=-65535"}, 2, "", "upgrade-schema"},
        {{"--upgrade-schema=65536"}, 2, "", "upgrade-schema"},
        {{"--upgrade-schema=+2"}, 2, "", "upgrade-schema"},
        {{"--upgrade-schema"}, 0, "", ""},  // creates the database
        {{"--progress"}, 0, "Nothing to do\n", ""},
        {{"--packages"}, 0, "", ""},
        {{"--upgrade-schema=2"}, 0, "", ""},
        {{"--upgrade-schema=3"}, 1, "error: ", "caught "},
        {{"--progress"}, 0, "Nothing to do\n", ""},
        {{"--silent"}, 0, "", ""},
        {{"--show-adobe-dirs"}, 0, "", ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({"--silent"}).out, "");
    // Verbose wins over silent.
    EXPECT_NE(run({"--silent", "--verbose"}).out.find("Updater::startUpdatingEverything"), std::string::npos);
}

TEST(ConsoleUpdater, AppliesTheReadyRowsAndListsThem) {
    HostHome home;
    const PathHelper paths;
    fs::create_directories(p(paths.incomingDir));
    const std::string bytes = "plug-in bytes";
    std::ofstream(p(paths.incomingDir) / "0a1b-2c3d-4e5f-6071", std::ios::binary) << bytes;
    {
        auto db = PackageDb::open(paths.packageDb, true);
        PackageDb::PackageList rows(1);
        rows[0].batch_id = 4;
        rows[0].seq = 1;
        rows[0].url = "https://example.invalid/a";
        rows[0].sha1 = sha1OfBytes(bytes);
        rows[0].client_path = "{APPDIR}/Plugins64/a.plugin";
        rows[0].ready = hm::ST_READY;
        rows[0].download_path = "0a1b-2c3d-4e5f-6071";
        db->insertBatch(rows, false);
    }
    const Result applied = run({"--progress"});
    EXPECT_EQ(applied.code, 0) << applied.out << applied.err;
    EXPECT_EQ(readWholeFile(p(paths.plugins64Dir) / "a.plugin"), bytes);
    // --progress prints what its help promises: each package as it starts, then the end.
    EXPECT_NE(applied.out.find("progress 1/1 app/Plugins64/a.plugin\n"), std::string::npos) << applied.out;
    EXPECT_NE(applied.out.find("progress 1/1 done\n"), std::string::npos) << applied.out;
    EXPECT_EQ(run({"--silent", "--progress"}).out, "");

    const Result listed = run({"--packages", "--upgrade-schema=3"});  // only the listing runs
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.out, "0a1b-2c3d-4e5f-6071 INSTALLED 4 1 {APPDIR}/Plugins64/a.plugin\n");

    // A row only the installer can fetch is no update of this run's, but it is told.
    {
        auto db = PackageDb::open(paths.packageDb, false);
        PackageDb::PackageList rows(1);
        rows[0].batch_id = 5;
        rows[0].seq = 1;
        rows[0].url = "https://example.invalid/b";
        rows[0].sha1 = sha1OfBytes(bytes);
        rows[0].client_path = "{APPDIR}/Plugins64/b.plugin";
        rows[0].ready = hm::ST_NONE;
        db->insertBatch(rows, false);
    }
    const Result waiting = run({"--progress"});
    EXPECT_EQ(waiting.code, 0);
    EXPECT_EQ(waiting.out, "Nothing to do\nprogress 1/1 Nothing to update\n");
    EXPECT_NE(waiting.err.find("1 package waits to be downloaded: run the installer to install it."),
              std::string::npos)
        << waiting.err;
}

TEST(ConsoleUpdater, SingleSteps) {
    HostHome home;
    const PathHelper paths;
    const fs::path plugins = home.folder("opt/Adobe/Adobe Photoshop 2025/Plug-ins");
    home.folder("config/Adobe/Lightroom/External Editor Presets");

    const Result helpers = run({"--setuid-root", "--self-install-ps"});  // the first step only
    EXPECT_EQ(helpers.code, 0);
    EXPECT_NE(helpers.out.find("ignoring setuid root \"" + p(paths.updaterExe).string()), std::string::npos)
        << helpers.out;
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "Hollowmere.lnk")));

    EXPECT_EQ(run({"--self-install-ps"}).code, 0);
    EXPECT_EQ(fs::read_symlink(plugins / "Hollowmere.lnk"), p(paths.plugins64Dir));
    EXPECT_TRUE(fs::exists(home.root() / "config/Adobe/Lightroom/External Editor Presets/Orvane.lrtemplate"));
    EXPECT_EQ(run({"--show-adobe-dirs"}).out, "\"" + plugins.string() + "\" [Hollowmere.lnk]\n");

    home.file("data/Hollowmere/Recipes/mine.ovs", "recipe");
    home.file("share/Hollowmere/package.db", "");
    const Result gone = run({"--developer-uninstall"});
    EXPECT_EQ(gone.code, 0) << gone.out << gone.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "Hollowmere.lnk")));
    EXPECT_FALSE(fs::exists(p(paths.hmDocDir)));
    EXPECT_TRUE(fs::exists(home.root() / "data/Hollowmere/Recipes/mine.ovs"));
}

// The middle one of three installations cannot be linked: the other two are, the preset
// is written, and the run fails naming the one that failed.
TEST(ConsoleUpdater, ALinkThatFailsLeavesTheOthersAndThePresetMade) {
    HostHome home;
    const fs::path ps2023 = home.folder("opt/Adobe/Adobe Photoshop 2023/Plug-ins");
    const fs::path ps2024 = home.folder("opt/Adobe/Adobe Photoshop 2024/Plug-ins");
    const fs::path ps2025 = home.folder("opt/Adobe/Adobe Photoshop 2025/Plug-ins");
    home.file("opt/Adobe/Adobe Photoshop 2024/Plug-ins/Hollowmere/old/file", "kept");
    const fs::path presets = home.folder("config/Adobe/Lightroom/External Editor Presets");

    const Result r = run({"--self-install-ps"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("error: The plug-ins could not be linked into the plug-ins folder \"" + ps2024.string()
                         + "\": cannot remove \"" + (ps2024 / "Hollowmere").string() + "\": "),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_symlink(ps2023 / "Hollowmere.lnk"));
    EXPECT_TRUE(fs::is_symlink(ps2025 / "Hollowmere.lnk"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ps2024 / "Hollowmere.lnk")));
    EXPECT_TRUE(fs::exists(presets / "Orvane.lrtemplate"));
}

// A link that cannot be removed keeps no other link in place and fails the run, naming
// its folder.
TEST(ConsoleUpdater, AnUninstallThatLeavesALinkFails) {
    HostHome home;
    const PathHelper paths;
    const fs::path first = home.folder("opt/Adobe/Adobe Photoshop 2024/Plug-ins");
    const fs::path second = home.folder("opt/Adobe/Adobe Photoshop 2025/Plug-ins");
    ASSERT_EQ(run({"--self-install-ps"}).code, 0);
    home.file("opt/Adobe/Adobe Photoshop 2025/Plug-ins/Hollowmere/old/file", "kept");

    const Result gone = run({"--developer-uninstall"});
    EXPECT_EQ(gone.code, 1) << gone.out << gone.err;
    EXPECT_NE(gone.out.find("error: The plug-ins could not be unlinked from the plug-ins folder \"" + second.string()
                            + "\": cannot remove \"" + (second / "Hollowmere").string() + "\": "),
              std::string::npos)
        << gone.out;
    EXPECT_FALSE(fs::exists(fs::symlink_status(first / "Hollowmere.lnk")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(second / "Hollowmere.lnk")));
    EXPECT_EQ(readWholeFile(second / "Hollowmere/old/file"), "kept");
    EXPECT_FALSE(fs::exists(p(paths.hmAppDir)));
}

// Damaged records are left as they are, with the way out in words.
TEST(ConsoleUpdater, DamagedRecordsSayWhatToDo) {
    HostHome home;
    const PathHelper paths;
    home.file("share/Hollowmere/package.db", std::string(3000, '\x7e'));
    const Result r = run({});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("error: The package records \"" + p(paths.packageDb).string() + "\" are damaged ("),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("). Run the installer again: it sets them aside and starts with fresh records.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readWholeFile(p(paths.packageDb)), std::string(3000, '\x7e'));
}

// Records written by a newer version, or damaged, are named with the way out, by the
// apply and the developer options alike, and are left as they are.
TEST(ConsoleUpdater, RecordsThatCannotBeReadAreNamedWithTheWayOut) {
    HostHome home;
    const PathHelper paths;
    const fs::path db = p(paths.packageDb);
    const std::string records = "error: The package records \"" + db.string() + "\" ";
    const struct {
        const char* name;
        const char* sql;  // run on a fresh file, or
        std::string bytes;
        std::string out;
    } cases[] = {
        {"newer",
         "create table packages (batch_id integer); create table schema_version (version integer);"
         "insert into schema_version values (3);",
         "",
         records + "were written by a newer version of Orvane (schema version 3 is newer than 2, the newest this "
                   "one reads); they were left as they are. Install with that version's installer, or move the "
                   "file away to start with fresh records.\n"},
        {"damaged", nullptr, std::string(3000, '\x7e'), records + "are damaged ("},
        {"foreign", "create table photos (id integer);", "",
         records + "are another program's database (it has no packages table); it was left as it is. Move the file "
                   "away, then run the installer again.\n"},
    };
    for (const auto& c : cases) {
        fs::remove(db);
        fs::create_directories(db.parent_path());
        if (c.sql) {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(raw, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        } else {
            home.file("share/Hollowmere/package.db", c.bytes);
        }
        const auto before = readWholeFile(db);
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--packages"}, {"--upgrade-schema"}}) {
            SCOPED_TRACE(std::string(c.name) + (args.empty() ? "" : " " + args[0]));
            const Result r = run(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
            EXPECT_EQ(readWholeFile(db), before);
        }
    }
}

// A folder at the records' name: the way out is to move it, not to run the installer
// into the same wall.
TEST(ConsoleUpdater, RecordsThatAreAFolderSayToMoveItAway) {
    HostHome home;
    const PathHelper paths;
    home.file("share/Hollowmere/package.db/inside", "kept");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--packages"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find("error: The package records \"" + p(paths.packageDb).string()
                             + "\" are not a regular file: move what is there away, then run the installer again.\n"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_EQ(readWholeFile(p(paths.packageDb) / "inside"), "kept");
}

TEST(ConsoleUpdater, ARunIsRefusedWhileAnotherHoldsTheLock) {
    HostHome home;
    const PathHelper paths;
    ASSERT_EQ(run({"--packages"}).code, 0);
    {
        const hm::ApplyLock other(p(paths.packageDb));
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--developer-uninstall"}}) {
            const Result refused = run(args);
            EXPECT_EQ(refused.code, 1);
            EXPECT_NE(refused.out.find("error: another update is applying packages"), std::string::npos)
                << refused.out;
        }
    }
    EXPECT_TRUE(fs::exists(p(paths.packageDb)));
    EXPECT_EQ(run({}).out, "Nothing to do\n");
}

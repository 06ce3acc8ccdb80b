// The panel's seven settings in hm.prefs: defaults, the old INI file's conversion, the
// entries of others, values that are no integers, a damaged file and a failed save.

#include "panel/PanelHostRun.h"
#include "FifoWithoutWriter.h"

#include "hosttest/fakehost/FakePanelHost.h"
#include "panel/BasePanel.h"
#include "panel/WindowsPanel.h"
#include "util/prefs/FileOpens.h"
#include "util/prefs/PrefsFile.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

using namespace hm::paneltest;

namespace {

boost::property_tree::ptree readJson(const fs::path& p)
{
    std::istringstream in(readFile(p));
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

std::string value(const boost::property_tree::ptree& tree, const std::string& key)
{
    return tree.get<std::string>(key, "(missing)");
}

const std::pair<const char*, const char*> kDefaultsAfterFirstRun[] = {
    {"panel.layeroption", "0"}, {"panel.startonstartup", "1"}, {"panel.configstate", "1"}, {"panel.xpos", "100"},
    {"panel.ypos", "100"},      {"panel.firstclose", "1"},     {"panel.firstopen", "0"},
};

class PanelSettings : public PanelHome {};

TEST_F(PanelSettings, NoFilesGiveDefaultsAndTheSaveWritesThem)
{
    const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"});
    expectClean(r);
    EXPECT_EQ(r.count("surface: create \"Orvane Panel\" class ovWindow at 100,100 "), 1) << r.out;
    EXPECT_EQ(r.count("surface: combo select 0"), 1) << r.out;
    const auto tree = readJson(prefs_);
    for (const auto& [key, expected] : kDefaultsAfterFirstRun)
        EXPECT_EQ(value(tree, key), expected) << key;
}

// A settings file that is not a regular file is passed over as a missing one: the panel
// starts at once with its defaults, whichever file it is.
TEST_F(PanelSettings, ASettingsFileThatIsAFifoIsPassedOverAsMissing)
{
    for (const fs::path& file : {hm::PathHelper::toPath(hm::PathHelper().iniFile), prefs_, oldSettings_}) {
        SCOPED_TRACE(file.filename().string());
        fs::create_directories(file.parent_path());
        const hm::test::FifoWithoutWriter fifo(file.string());
        HostRun r;
        EXPECT_TRUE(hm::test::returnsWithoutWaiting(fifo.path, [&] { r = run({"--calls", "Do It", "--dump-surface"}); }));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.count("surface: create \"Orvane Panel\" class ovWindow at 100,100 "), 1) << r.out;
    }
}

TEST_F(PanelSettings, OldSettingsAreConvertedOnce)
{
    writeFile(oldSettings_, "PanelXPos=300\nPanelConfig=0\nPanelLayerSetting=1\n");
    const HostRun r = run({"--calls", "Do It", "--dump-surface"});
    expectClean(r);
    EXPECT_EQ(r.count("surface: create \"Orvane Panel\" class ovWindow at 300,100 "), 1) << r.out;
    EXPECT_TRUE(r.has("geometry: \"Orvane Panel\" 300,100 37x46 shown")) << r.out;
    const auto tree = readJson(prefs_);
    EXPECT_EQ(value(tree, "panel.xpos"), "300");
    EXPECT_EQ(value(tree, "panel.configstate"), "0");
    EXPECT_EQ(value(tree, "panel.layeroption"), "1");
    EXPECT_EQ(value(tree, "panel.ypos"), "100");
    EXPECT_EQ(value(tree, "panel.firstopen"), "1");
    EXPECT_TRUE(fs::exists(oldSettings_));
    // Once hm.prefs is there, the old file is not read again.
    writeFile(oldSettings_, "PanelXPos=400\n");
    const HostRun again = run({"--calls", "Do It", "--dump-surface"});
    EXPECT_EQ(again.count("class ovWindow at 300,100 "), 1) << again.out;
}

// Old settings whose conversion cannot be written still open the panel with them; the
// user hears why once, and the unload's save fails without a second box.
TEST_F(PanelSettings, OldSettingsThatCannotBeKeptStillOpenThePanel)
{
    writeFile(oldSettings_, "PanelXPos=300\n");
    fs::create_directories(prefs_.string() + ".lock"); // no lock can be taken
    const HostRun r = run({"--calls", "Do It", "--dump-surface", "--calls", "Unload", "--dump-surface"});
    EXPECT_TRUE(r.has("call \"PS Photoshop\" \"Do It\": 0 (globals: wrapper)")) << r.out << r.err;
    EXPECT_EQ(r.count("surface: create \"Orvane Panel\" class ovWindow at 300,100 "), 1) << r.out;
    EXPECT_EQ(r.count("Orvane Panel could not save the settings it took over from \\\"" + oldSettings_.string() +
                      "\\\" (the layer choice, its place and size): cannot open "),
              1)
        << r.out;
    EXPECT_EQ(r.count("surface: message box "), 2) << r.out; // the introduction, then the problem
    EXPECT_TRUE(r.has("call \"SP Access\" \"Unload\": " + std::to_string(kFailed) + " (globals: destroyed)")) << r.out;
    EXPECT_TRUE(r.has("live windows: 0")) << r.out;
    EXPECT_FALSE(fs::exists(prefs_));
}

TEST_F(PanelSettings, OtherEntriesSurviveTheSave)
{
    writeFile(prefs_, R"({"update": {"etag": "abc", "list": ["1", "2"]}, "panel": {"xpos": "250"}})");
    const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"});
    expectClean(r);
    EXPECT_EQ(r.count("class ovWindow at 250,100 "), 1) << r.out;
    const auto tree = readJson(prefs_);
    EXPECT_EQ(value(tree, "update.etag"), "abc");
    EXPECT_EQ(tree.get_child("update.list").size(), 2u);
    EXPECT_EQ(value(tree, "panel.xpos"), "250");
}

TEST_F(PanelSettings, ValuesThatAreNoIntegersTakeTheirDefaults)
{
    writeFile(prefs_, R"({"panel": {"xpos": "12abc", "ypos": "-40", "layeroption": "9", "configstate": "x",
                                    "firstopen": "0", "startonstartup": "2", "firstclose": "99999999999"}})");
    const HostRun r = run({"--calls", "Do It", "--click", "close", "--dump-surface"});
    expectClean(r);
    EXPECT_EQ(r.count("class ovWindow at 100,-40 "), 1) << r.out;
    // An option past the entries is the last entry.
    EXPECT_EQ(r.count("surface: combo select 2"), 1) << r.out;
    EXPECT_TRUE(r.has("geometry: \"Orvane Panel\" 100,-40 132x82 hidden")) << r.out;
    // firstclose kept its default (1): the how-to-reopen message; firstopen 0: no introduction.
    EXPECT_EQ(r.count("surface: message box "), 1) << r.out;
    EXPECT_EQ(r.count("text \"If you'd like to show the Orvane Launcher again"), 1) << r.out;
}

// A stored position off the host's window is brought back so that the panel can be reached.
TEST_F(PanelSettings, AStoredPositionOffTheHostIsBroughtBack)
{
    struct Case {
        const char* x;
        const char* y;
        const char* at;
    };
    const Case cases[] = {
        {"-99999", "2147483647", "at -90,760 "},
        {"2147483647", "-2147483648", "at 1240,-40 "},
        {"1240", "760", "at 1240,760 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        writeFile(prefs_, std::string(R"({"panel": {"xpos": ")") + c.x + R"(", "ypos": ")" + c.y + R"("}})");
        const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"});
        expectClean(r);
        EXPECT_EQ(r.count(std::string("class ovWindow ") + c.at), 1) << r.out;
    }
}

// Kept aside as the panel opens, and told then, once: the user's settings are gone.
TEST_F(PanelSettings, AFileThatDoesNotParseIsKeptBesideTheNewOne)
{
    const std::string told = "The settings file \\\"" + prefs_.string() + "\\\" could not be read. It was kept as \\\"" +
                             prefs_.string() + ".bak\\\", and the panel starts with its default settings.";
    for (const std::string& damaged :
         {std::string(R"({"update": {"etag": "abc")"), std::string(100000, '['),
          std::string(R"({"panel": {"xpos": "40"}})") + '\0', std::string("{\"panel\": {\"xpos\": \"4\xC0\"}}")}) {
        SCOPED_TRACE(damaged.substr(0, 40));
        writeFile(prefs_, damaged);
        fs::remove(fs::path(prefs_.string() + ".bak"));
        const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"});
        expectClean(r);
        EXPECT_EQ(r.count("class ovWindow at 100,100 "), 1) << r.out;
        EXPECT_EQ(r.count(told), 1) << r.out;
        EXPECT_EQ(readFile(prefs_.string() + ".bak"), damaged);
        EXPECT_EQ(value(readJson(prefs_), "panel.xpos"), "100");
    }
    // A file that reads is told nothing.
    const HostRun again = run({"--calls", "Do It,Unload", "--dump-surface"});
    EXPECT_EQ(again.count("could not be read"), 0) << again.out;
}

// A damaged file that cannot be kept aside is told as the panel opens, and left as it is.
TEST_F(PanelSettings, ADamagedFileThatCannotBeKeptIsToldWhenThePanelOpens)
{
    const std::string damaged = R"({"panel": {)";
    writeFile(prefs_, damaged);
    fs::create_directories(prefs_.string() + ".bak/x"); // nothing replaces a folder
    const HostRun r = run({"--calls", "Do It", "--dump-surface", "--calls", "Unload", "--dump-surface"});
    EXPECT_TRUE(r.has("call \"PS Photoshop\" \"Do It\": 0 (globals: wrapper)")) << r.out << r.err;
    const std::vector<std::string> boxes = r.lines("surface: message box ");
    ASSERT_EQ(boxes.size(), 2u) << r.out; // the introduction, then the problem; none at the unload
    EXPECT_NE(boxes[1].find("The settings file \\\"" + prefs_.string() + "\\\" could not be read, and it could not be "
                            "kept as \\\"" + prefs_.string() + ".bak\\\" ("),
              std::string::npos)
        << boxes[1];
    EXPECT_TRUE(r.has("call \"SP Access\" \"Unload\": " + std::to_string(kFailed) + " (globals: destroyed)")) << r.out;
    EXPECT_EQ(readFile(prefs_), damaged);
}

// The backup is written as every settings file is, in its name's place: a link there
// is replaced, and the file it named keeps what it held.
TEST_F(PanelSettings, ABackupNameThatIsALinkIsReplacedNotFollowed)
{
    const std::string damaged = R"({"update": {"etag": "abc")";
    writeFile(prefs_, damaged);
    const fs::path victim = home_ / "someone else's file";
    writeFile(victim, "theirs");
    const fs::path bak = prefs_.string() + ".bak";
    fs::create_symlink(victim, bak);
    const HostRun r = run({"--calls", "Do It,Unload"});
    expectClean(r);
    EXPECT_EQ(readFile(victim), "theirs");
    EXPECT_FALSE(fs::is_symlink(bak));
    EXPECT_EQ(readFile(bak), damaged);
    EXPECT_EQ(value(readJson(prefs_), "panel.xpos"), "100");
}

// A file this user may not read is no broken file: it is left as it is, nothing is kept
// beside it, and the user is told in the host that the settings cannot be saved.
TEST_F(PanelSettings, AFileThisUserMayNotReadIsLeftAloneAndTheUserIsTold)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the host as another user";
    const std::string text = R"({"panel": {"xpos": "250"}})";
    writeFile(prefs_, text);
    ASSERT_EQ(::chmod(prefs_.c_str(), 0), 0);
    // The host's user passes through the home and may write beside the file.
    for (fs::path p = userDir_.parent_path(); p.string().size() >= home_.string().size(); p = p.parent_path())
        fs::permissions(p, fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(userDir_, fs::perms::all);
    const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"}, true);
    EXPECT_TRUE(r.has("live handles: 0")) << r.out << r.err;
    EXPECT_EQ(r.count("cannot be read (Permission denied), so the settings cannot be saved"), 1) << r.out << r.err;
    EXPECT_EQ(r.count("class ovWindow at 100,100 "), 1) << r.out;
    EXPECT_FALSE(fs::exists(prefs_.string() + ".bak"));
    ASSERT_EQ(::chmod(prefs_.c_str(), 0600), 0);
    EXPECT_EQ(readFile(prefs_), text);
}

// Something that is no file under the settings' name: told once, when the panel opens,
// and the unload that cannot keep the settings fails without a second box.
TEST_F(PanelSettings, ANameThatHoldsNoFileIsToldWhenThePanelOpens)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"is a folder", [&] { fs::create_directories(prefs_); }},
        {"is no regular file", [&] { ASSERT_EQ(::mkfifo(prefs_.c_str(), 0600), 0); }},
        {"is a link that leads nowhere", [&] { fs::create_symlink(home_ / "gone", prefs_); }},
    };
    for (const auto& [said, make] : cases) {
        SCOPED_TRACE(said);
        std::error_code ec;
        fs::remove_all(prefs_, ec);
        fs::create_directories(userDir_);
        make();
        const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"});
        EXPECT_TRUE(r.has("live handles: 0")) << r.out << r.err;
        EXPECT_EQ(r.count("surface: message box "), 2) << r.out; // the introduction, then the problem
        EXPECT_EQ(r.count(std::string("The settings file \\\"") + prefs_.string() + "\\\" " + said +
                          ", so the panel's settings (the layer choice, its place and size) cannot be kept."),
                  1)
            << r.out;
        EXPECT_TRUE(r.has("call \"SP Access\" \"Unload\": 1717723506 (globals: destroyed)")) << r.out;
    }
}

// A save that fails at the unload, with nothing in its way when the panel opened, is told
// then, in the panel's box.
TEST_F(PanelSettings, ASaveThatFailsAtTheUnloadIsTold)
{
    writeFile(prefs_, "{}");
    hm::fake::FakePanelHost h;
    WindowsPanel panel(h.basic());
    // Another program puts a folder in the file's place while the panel is open.
    fs::remove(prefs_);
    fs::create_directories(prefs_ / "x");
    EXPECT_ANY_THROW(panel.saveSettings());
    int told = 0;
    for (const std::string& record : h.surface.records())
        told += record.find("Orvane Panel could not save its settings (the layer choice, its place and size): ") !=
                std::string::npos;
    EXPECT_EQ(told, 1);
}

// A file that parses but is not shaped as the panel writes it: the panel's member of the
// wrong shape gives way to the panel's keys, a top level that is not an object is kept
// beside the new file.
struct ShapeCase {
    const char* name;
    const char* file;
    bool light; // the host is the light variant
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class PanelSettingsShape : public PanelHome, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(PanelSettingsShape, TheSaveWritesTheFileAgain)
{
    const ShapeCase& c = GetParam();
    writeFile(prefs_, c.file);
    const bool object = c.file[0] == '{';
    std::vector<std::string> args = {"--calls", "Do It", "--move", "40,50", "--calls", "Unload"};
    if (c.light)
        args.insert(args.begin(), {"--title", "/opt/editor/elements"});
    const HostRun r = run(args);
    expectClean(r);
    EXPECT_TRUE(r.has("call \"SP Access\" \"Unload\": 0 (globals: destroyed)")) << r.out << r.err;
    const auto tree = readJson(prefs_);
    EXPECT_EQ(value(tree, "panel.xpos"), "40");
    EXPECT_EQ(value(tree, "panel.ypos"), "50");
    EXPECT_EQ(value(tree, c.light ? "panel.elements.layeroption" : "panel.layeroption"), "0");
    // The member holds the panel's keys and nothing of the shape it replaced.
    std::vector<std::string> keys;
    for (const auto& [key, member] : tree.get_child("panel"))
        keys.push_back(key);
    std::vector<std::string> expected = {c.light ? "elements" : "layeroption", "startonstartup", "configstate",
                                         "xpos", "ypos", "firstclose", "firstopen"};
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    const fs::path bak = prefs_.string() + ".bak";
    if (object) {
        EXPECT_EQ(value(tree, "update.when"), "123");
        EXPECT_EQ(tree.size(), 2u) << readFile(prefs_);
        EXPECT_FALSE(fs::exists(bak));
    } else {
        EXPECT_EQ(tree.size(), 1u) << readFile(prefs_);
        EXPECT_EQ(readFile(bak), c.file);
    }
    // Saved once, the settings stick.
    const HostRun next = run({"--calls", "Do It", "--dump-surface"});
    EXPECT_EQ(next.count("class ovWindow at 40,50 "), 1) << next.out;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PanelSettingsShape,
    ::testing::Values(ShapeCase{"PanelString", R"({"update": {"when": "123"}, "panel": "x"})", false},
                      ShapeCase{"PanelNumber", R"({"update": {"when": "123"}, "panel": 5})", false},
                      ShapeCase{"PanelNull", R"({"update": {"when": "123"}, "panel": null})", false},
                      ShapeCase{"PanelList", R"({"update": {"when": "123"}, "panel": ["300"]})", false},
                      ShapeCase{"KeyHoldsObject", R"({"update": {"when": "123"}, "panel": {"xpos": {"a": "1"}}})", false},
                      ShapeCase{"KeyHoldsList", R"({"update": {"when": "123"}, "panel": {"ypos": ["300"]}})", false},
                      ShapeCase{"LightMemberString", R"({"update": {"when": "123"}, "panel": {"elements": "x"}})", true},
                      ShapeCase{"TopString", R"("x")", false},
                      ShapeCase{"TopNumber", "5", false},
                      ShapeCase{"TopList", "[1, 2]", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelSettings, OtherKeysOfThePanelMemberAreKept)
{
    writeFile(prefs_, R"({"panel": {"xpos": ["300"], "later": {"a": ["1", "2"]}, "elements": {"layeroption": "1"}}})");
    const HostRun r = run({"--calls", "Do It,Unload"});
    expectClean(r);
    const auto tree = readJson(prefs_);
    EXPECT_EQ(value(tree, "panel.xpos"), "100");
    EXPECT_EQ(tree.get_child("panel.later.a").size(), 2u);
    EXPECT_EQ(value(tree, "panel.elements.layeroption"), "1");
}

TEST_F(PanelSettings, TheLightVariantKeepsItsOwnLayerOption)
{
    writeFile(prefs_, R"({"panel": {"layeroption": "2", "elements": {"layeroption": "1"}}})");
    const HostRun r = run({"--title", "/opt/editor/Photo Elements Editor", "--calls", "Do It", "--combo", "0",
                           "--calls", "Unload", "--dump-surface"});
    expectClean(r);
    EXPECT_EQ(r.count("surface: combo add "), 2) << r.out;
    EXPECT_EQ(r.count("surface: combo add \"Smart Object\""), 0) << r.out;
    EXPECT_EQ(r.count("surface: combo select 1"), 1) << r.out;
    const auto tree = readJson(prefs_);
    EXPECT_EQ(value(tree, "panel.elements.layeroption"), "0");
    EXPECT_EQ(value(tree, "panel.layeroption"), "2");
}

TEST_F(PanelSettings, AnUnwritableFileFailsTheUnloadButNotTheTeardown)
{
    fs::create_directories(prefs_); // a folder where the file should be
    const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"});
    expectClean(r);
    EXPECT_TRUE(r.has("call \"SP Access\" \"Unload\": " + std::to_string(kFailed) + " (globals: destroyed)")) << r.out;
    EXPECT_TRUE(r.has("live windows: 0")) << r.out;
    EXPECT_TRUE(r.has("live suites: 0")) << r.out;
    EXPECT_NE(r.err.find("Panel: could not save the settings: "), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(prefs_));
}

// A reason that is a sentence of its own ends the box's sentence with its full stop.
TEST_F(PanelSettings, ALockThatIsALinkFailsTheSaveInOneSentence)
{
    fs::create_directories(userDir_);
    fs::create_symlink(home_ / "elsewhere", prefs_.string() + ".lock");
    const HostRun r = run({"--calls", "Do It", "--dump-surface", "--calls", "Unload", "--dump-surface"});
    EXPECT_EQ(r.count("is a symbolic link, not the lock file the programs keep beside the settings; the settings were "
                      "left as they are. Remove the link: the next save makes the lock file anew.\\n\\nThe panel "
                      "opens with the settings it had before."),
              1)
        << r.out;
    EXPECT_FALSE(fs::exists(home_ / "elsewhere"));
}

// A file far larger than settings need is no settings file: the panel starts with its
// defaults, and the save keeps the file beside its own.
TEST_F(PanelSettings, AFileLargerThanASettingsFileIsKeptBesideTheNewOne)
{
    const std::string text = R"({"panel": {"xpos": "250"}, "update": {"long": ")" +
                             std::string(hm::prefs::kMaxFileBytes, 'x') + "\"}}";
    writeFile(prefs_, text);
    const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"});
    expectClean(r);
    EXPECT_EQ(r.count("class ovWindow at 100,100 "), 1) << r.out;
    EXPECT_TRUE(readFile(prefs_.string() + ".bak") == text);
    const auto tree = readJson(prefs_);
    EXPECT_EQ(value(tree, "panel.xpos"), "100");
    EXPECT_EQ(tree.count("update"), 0u);
}

// Within the size allowed, a file of many short values would cost the panel hundreds of
// megabytes as a tree: one of more values than settings need is a broken file.
TEST_F(PanelSettings, AFileOfMoreValuesThanSettingsNeedIsKeptBesideTheNewOne)
{
    std::string list = R"({"panel": {"xpos": "250"}, "a": [1)";
    for (int i = 1; i < 500000; ++i)
        list += ",1";
    list += "]}";
    std::string keys = R"({"panel": {"xpos": "250"})";
    for (int i = 0; i < 60000; ++i)
        keys += ",\"" + std::to_string(i) + "\":1";
    keys += "}";
    for (const std::string& text : {list, keys}) {
        ASSERT_LE(text.size(), hm::prefs::kMaxFileBytes);
        writeFile(prefs_, text);
        fs::remove(fs::path(prefs_.string() + ".bak"));
        const HostRun r = run({"--calls", "Do It,Unload", "--dump-surface"});
        expectClean(r);
        EXPECT_EQ(r.count("class ovWindow at 100,100 "), 1) << r.out;
        EXPECT_TRUE(readFile(prefs_.string() + ".bak") == text);
        const auto tree = readJson(prefs_);
        EXPECT_EQ(value(tree, "panel.xpos"), "100");
        EXPECT_EQ(tree.size(), 1u);
    }
}

TEST_F(PanelSettings, ASaveReadsTheFileOnce)
{
    writeFile(prefs_, R"({"update": {"version": "2.0"}, "panel": {"xpos": "250"}})");
    hm::fake::FakePanelHost h;
    WindowsPanel panel(h.basic());
    hm::test::FileOpens opens(userDir_);
    ASSERT_TRUE(opens.watching());
    panel.setPosition(60, 70);
    panel.saveSettings();
    EXPECT_EQ(opens.of("hm.prefs"), 1);
    const auto tree = readJson(prefs_);
    EXPECT_EQ(value(tree, "panel.xpos"), "60");
    EXPECT_EQ(value(tree, "update.version"), "2.0");
}

// With no product folder and none to be made, the panel opens all the same; only its
// save fails, as it does for a file that cannot be written.
TEST_F(PanelSettings, AFolderThatCannotBeMadeFailsOnlyTheSave)
{
    const fs::path data = userDir_.parent_path();
    fs::create_directories(data);
    ASSERT_FALSE(fs::exists(userDir_));
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Root writes anywhere: the host then runs as nobody, who may only read the home.
    fs::permissions(home_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const HostRun r = run({"--calls", "Do It", "--dump-surface", "--calls", "Unload", "--dump-surface"},
                          ::geteuid() == 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.has("call \"PS Photoshop\" \"Do It\": 0 (globals: wrapper)")) << r.out << r.err;
    EXPECT_TRUE(r.has("geometry: \"Orvane Panel\" 100,100 132x82 shown")) << r.out;
    EXPECT_TRUE(r.has("call \"SP Access\" \"Unload\": " + std::to_string(kFailed) + " (globals: destroyed)")) << r.out;
    EXPECT_NE(r.err.find("Panel: could not save the settings: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.has("live windows: 0")) << r.out;
    EXPECT_TRUE(r.has("live handles: 0")) << r.out;
    EXPECT_FALSE(fs::exists(userDir_));
}

struct TitleCase {
    const char* title;
    bool light;
};

class PanelTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(PanelTitle, TheLastPathElementNamesTheLightVariant)
{
    EXPECT_EQ(BasePanel::isPhotoshopElements(GetParam().title), GetParam().light) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(Titles, PanelTitle,
                         ::testing::Values(TitleCase{"C:\\Apps\\Editor\\PhotoELEMENTS.exe", true},
                                           TitleCase{"/usr/bin/elements-editor", true},
                                           TitleCase{"elements", true},
                                           TitleCase{"C:\\Photo Elements 11\\Editor.exe", false},
                                           TitleCase{"/opt/Elements/bin/editor", false},
                                           TitleCase{"/opt/elements/", false},
                                           TitleCase{"C:/Elements\\editor.exe", false},
                                           TitleCase{"", false}));

} // namespace

#include "updater/impl/HostIntegration.h"

#include "MessageOf.h"
#include "updater/HostHome.h"
#include "util/PathHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <utility>
#include <vector>
#include <sstream>

namespace fs = std::filesystem;
using hm::PathHelper;
using hm::PhotoshopVersions;
using hm::test::HostHome;
using hm::test::readWholeFile;

namespace {

std::wstring w(const fs::path& p) {
    return PathHelper::widen(p.native());
}

fs::path p(const std::wstring& wide) {
    return PathHelper::toPath(wide);
}

const char* const kPresetsDir = "config/Adobe/Lightroom/External Editor Presets";

constexpr fs::perms kReadable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                | fs::perms::others_read | fs::perms::others_exec;

// Runs body in a child without root's rights (as nobody when the test runs as root, whom
// no folder's mode stops): 0 when body returned true, 1 when false, 3 when the rights
// could not be dropped.
int asPlainUser(const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// A 64-bit installation with two plug-ins folders and a 32-bit one with one: three
// links, each to the plug-in folder of its arch; an old file named like the product
// goes, an old link is replaced.
TEST(HostIntegration, LinksEveryPluginsFolderToItsArchsFolder) {
    HostHome home;
    const fs::path ps64 = home.folder("opt/Adobe/Adobe Photoshop CS6 (64 Bit)");
    const fs::path ps32 = home.folder("elsewhere/Adobe Photoshop CS6");
    home.folder("opt/Adobe/Adobe Photoshop CS6 (64 Bit)/Plug-ins");
    home.folder("opt/Adobe/Adobe Photoshop CS6 (64 Bit)/Required/Plug-Ins");
    home.file("elsewhere/Adobe Photoshop CS6/Plug-ins/Hollowmere", "left by an old version");
    fs::create_symlink("/old/target", ps32 / "Plug-ins/Hollowmere.lnk");
    const PathHelper paths;
    const PhotoshopVersions list(PhotoshopVersions::List{
        {hm::W64, w(home.root() / "missing")}, {hm::W64, w(ps64)}, {hm::W32, w(ps32)}});

    testing::internal::CaptureStdout();
    hm::installIntoAllPhotoshops(2, paths, list);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(fs::read_symlink(ps64 / "Plug-ins/Hollowmere.lnk"), p(paths.plugins64Dir));
    EXPECT_EQ(fs::read_symlink(ps64 / "Required/Plug-Ins/Hollowmere.lnk"), p(paths.plugins64Dir));
    EXPECT_EQ(fs::read_symlink(ps32 / "Plug-ins/Hollowmere.lnk"), p(paths.pluginsDir));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ps32 / "Plug-ins/Hollowmere")));
    EXPECT_NE(out.find("install to \"" + (ps64 / "Plug-ins").string() + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("no plug-ins folder found under \"" + (home.root() / "missing").string() + "\"\n"),
              std::string::npos)
        << out;
    // Nothing but the links was left in the folders.
    std::size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(ps32))
        entries += e.is_symlink();
    EXPECT_EQ(entries, 1u);
}

// A link that cannot be made (a folder where the link goes) leaves the other
// installations linked and then fails the step naming its folder; so does a non-empty old
// folder named like the product.
TEST(HostIntegration, FailuresSkipOrEndTheStep) {
    HostHome home;
    const fs::path blocked = home.folder("a/Photoshop A");
    home.file("a/Photoshop A/Plug-ins/Hollowmere.lnk/inside", "a folder where the link goes");
    const fs::path fine = home.folder("b/Photoshop B/Plug-ins");
    const fs::path busy = home.folder("c/Photoshop C");
    home.file("c/Photoshop C/Plug-ins/Hollowmere/user file", "kept");
    const PathHelper paths;

    auto failure = [&](const PhotoshopVersions::List& list) {
        try {
            hm::installIntoAllPhotoshops(2, paths, PhotoshopVersions(list));
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    testing::internal::CaptureStdout();
    const std::string blockedError =
        failure({{hm::W64, w(blocked)}, {hm::W64, w(home.root() / "b/Photoshop B")}});
    const std::string busyError = failure({{hm::W32, w(busy)}});
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(blockedError, "The plug-ins could not be linked into the plug-ins folder \"" + (blocked / "Plug-ins").string()
                                + "\": \"" + (blocked / "Plug-ins/Hollowmere.lnk").string()
                                + "\" is a folder; remove it and run this again.");
    EXPECT_TRUE(fs::is_symlink(fine / "Hollowmere.lnk"));
    EXPECT_EQ(readWholeFile(blocked / "Plug-ins/Hollowmere.lnk/inside"), "a folder where the link goes");

    EXPECT_EQ(busyError.rfind("The plug-ins could not be linked into the plug-ins folder \"" + (busy / "Plug-ins").string()
                                  + "\": cannot remove \"" + (busy / "Plug-ins/Hollowmere").string() + "\": ",
                              0),
              0u)
        << busyError;
    EXPECT_EQ(readWholeFile(busy / "Plug-ins/Hollowmere/user file"), "kept");
}

// Whatever keeps one installation's folder from being linked (an old "Hollowmere" folder
// that is not empty, a folder at the shortcut's name) leaves every other folder, of it
// and of the installations after it, linked; the step then fails naming each.
TEST(HostIntegration, EveryFolderThatCanBeIsLinkedBeforeTheStepFails) {
    HostHome home;
    const fs::path ps2023 = home.folder("opt/Adobe/Photoshop 2023/Plug-ins");
    const fs::path busy = home.folder("opt/Adobe/Photoshop 2024/Plug-ins");
    home.file("opt/Adobe/Photoshop 2024/Plug-ins/Hollowmere/user file", "kept");
    const fs::path after = home.folder("opt/Adobe/Photoshop 2024/Required/Plug-ins");
    const fs::path blocked = home.folder("opt/Adobe/Photoshop 2025/Plug-ins");
    home.folder("opt/Adobe/Photoshop 2025/Plug-ins/Hollowmere.lnk");
    const fs::path ps2025 = home.folder("opt/Adobe/Photoshop 2025/Required/Plug-ins");
    const fs::path adobe = home.root() / "opt/Adobe";
    const PhotoshopVersions list(PhotoshopVersions::List{{hm::W64, w(adobe / "Photoshop 2023")},
                                                         {hm::W64, w(adobe / "Photoshop 2024")},
                                                         {hm::W64, w(adobe / "Photoshop 2025")}});
    std::string error = "(no error)";
    try {
        hm::installIntoAllPhotoshops(0, PathHelper(), list);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    for (const fs::path& linked : {ps2023, after, ps2025})
        EXPECT_TRUE(fs::is_symlink(linked / "Hollowmere.lnk")) << linked;
    EXPECT_EQ(readWholeFile(busy / "Hollowmere/user file"), "kept");
    const std::string busyText = "The plug-ins could not be linked into the plug-ins folder \"" + busy.string()
                                 + "\": cannot remove \"" + (busy / "Hollowmere").string() + "\": ";
    const std::string blockedText = "The plug-ins could not be linked into the plug-ins folder \"" + blocked.string()
                                    + "\": \"" + (blocked / "Hollowmere.lnk").string()
                                    + "\" is a folder; remove it and run this again.";
    EXPECT_EQ(error.rfind(busyText, 0), 0u) << error;
    EXPECT_NE(error.find(". " + blockedText), std::string::npos) << error;
}

// A plug-ins folder on a read-only file system: there is nothing to remove, so the
// failure is the link's own, in a sentence naming the folder.
TEST(HostIntegration, AReadOnlyPluginsFolderFailsWithTheLinkNotARemoval) {
    HostHome home;
    const fs::path ps = home.folder("opt/Adobe/Photoshop RO");
    const fs::path plugins = home.folder("opt/Adobe/Photoshop RO/Plug-ins");
    // In a child, so that the namespace and the mount go with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(plugins.c_str(), plugins.c_str(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, plugins.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            ::_exit(3);
        const std::string error = hm::test::messageOf([&] {
            hm::installIntoAllPhotoshops(0, PathHelper(), PhotoshopVersions(PhotoshopVersions::List{{hm::W64, w(ps)}}));
        });
        const std::string expected = "The plug-ins could not be linked into the plug-ins folder \"" + plugins.string()
                                     + "\": cannot create the link ";
        ::_exit(error.rfind(expected, 0) == 0 && error.find("Read-only file system.") != std::string::npos
                        && error.find("filesystem error") == std::string::npos
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot mount in the namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A plug-ins folder this user may not write: the sentence names the link, not its
// temporary name, and says what to do.
TEST(HostIntegration, AnUnwritablePluginsFolderIsNamedWithTheWayOut) {
    HostHome home;
    const fs::path ps = home.folder("opt/Adobe/Photoshop 2024");
    const fs::path plugins = home.folder("opt/Adobe/Photoshop 2024/Plug-ins");
    fs::permissions(home.root(), kReadable);
    fs::permissions(plugins, ::geteuid() == 0 ? kReadable : fs::perms::owner_read | fs::perms::owner_exec);
    const int code = asPlainUser([&] {
        const std::string error = hm::test::messageOf([&] {
            hm::installIntoAllPhotoshops(0, PathHelper(), PhotoshopVersions(PhotoshopVersions::List{{hm::W64, w(ps)}}));
        });
        const std::string expected = "The plug-ins could not be linked into the plug-ins folder \"" + plugins.string()
                                     + "\": cannot create the link \"" + (plugins / "Hollowmere.lnk").string()
                                     + "\": Permission denied. Make its folder writable for this user, or run this "
                                       "as a user who may write there.";
        if (error != expected)
            std::fprintf(stderr, "%s\n", error.c_str());
        return error == expected;
    });
    if (code == 3)
        GTEST_SKIP() << "cannot become another user";
    EXPECT_EQ(code, 0);
}

// A folder this user may not list hides nothing to link: an installation's subfolder
// keeps none of its plug-ins folders from the link, and a program folder keeps neither
// the registry's installations nor the scan from going on.
TEST(HostIntegration, AnUnlistableFolderKeepsNoPluginsFolderFromItsLink) {
    HostHome home;
    const fs::path ps = home.folder("ps/Photoshop 2024");
    const fs::path plugins = home.folder("ps/Photoshop 2024/Plug-ins");
    const fs::path closed = home.folder("ps/Photoshop 2024/Private");
    const fs::path program = home.folder("opt/Adobe");
    home.folder("opt/Adobe/Photoshop 2023/Plug-ins");
    home.registryValue("SOFTWARE\\Adobe\\Photoshop\\25.0\\ApplicationPath", ps.string());
    fs::permissions(home.root(), kReadable);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(plugins.c_str(), 65534, 65534), 0);
    }
    for (const fs::path& f : {closed, program})
        fs::permissions(f, root ? fs::perms::owner_all : fs::perms::none);
    const int code = asPlainUser([&] {
        try {
            hm::installIntoAllPhotoshops(0, PathHelper(), PhotoshopVersions(false));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return false;
        }
        return fs::is_symlink(plugins / "Hollowmere.lnk");
    });
    for (const fs::path& f : {closed, program})
        fs::permissions(f, fs::perms::owner_all);
    if (code == 3)
        GTEST_SKIP() << "cannot become another user";
    EXPECT_EQ(code, 0);
}

TEST(HostIntegration, PresetMatchesTheGoldenFileWithAFreshIdentifier) {
    HostHome home;
    home.folder(kPresetsDir);
    const PathHelper paths;
    hm::installLightroomPreset(0, paths);
    const auto first = readWholeFile(home.root() / kPresetsDir / "Orvane.lrtemplate");
    ASSERT_TRUE(first);
    hm::installLightroomPreset(0, paths);
    const auto second = readWholeFile(home.root() / kPresetsDir / "Orvane.lrtemplate");

    const std::regex id("id = \"([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})\"");
    std::smatch m1, m2;
    ASSERT_TRUE(std::regex_search(*first, m1, id)) << *first;
    ASSERT_TRUE(std::regex_search(*second, m2, id)) << *second;
    EXPECT_NE(m1[1].str(), m2[1].str());

    const std::string golden = "s = {\n"
                               "\tid = \"" + m1[1].str() + "\",\n"
                               "\tinternalName = \"Orvane\",\n"
                               "\ttitle = \"Orvane\",\n"
                               "\ttype = \"ExternalEditor\",\n"
                               "\tvalue = {\n"
                               "\t\texternalEditingFormat = \"TIFF_ZIP_16_sRGB\",\n"
                               "\t\texternalEditingFormat_dpi = 240,\n"
                               "\t\texternalEditorFullPath = \"" + (p(paths.hmAppDir) / "64-bit/Orvane").string() + "\",\n"
                               "\t},\n"
                               "\tversion = 0,\n"
                               "}\n";
    EXPECT_EQ(*first, golden);
    // Only the file itself: no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.root() / kPresetsDir), fs::directory_iterator()), 1);
}

// A preset that cannot be written is named with what failed and what to do; what
// stands at its name stays.
TEST(HostIntegration, APresetThatCannotBeWrittenIsNamedWithTheWayOut) {
    HostHome home;
    const PathHelper paths;
    const fs::path preset = home.root() / kPresetsDir / "Orvane.lrtemplate";
    home.file(std::string(kPresetsDir) + "/Orvane.lrtemplate/inside", "kept");
    std::string error = "(no error)";
    try {
        hm::installLightroomPreset(0, paths);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_EQ(error.rfind("The Lightroom preset \"" + preset.string() + "\" could not be written: ", 0), 0u) << error;
    const std::string advice = ". Make its folder writable for this user, or remove what stands at its name, then "
                               "run the installer again.";
    ASSERT_GT(error.size(), advice.size());
    EXPECT_EQ(error.substr(error.size() - advice.size()), advice) << error;
    EXPECT_EQ(readWholeFile(preset / "inside"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(preset.parent_path()), fs::directory_iterator()), 1);
}

TEST(HostIntegration, PresetTextKeepsAnyPathInsideItsString) {
    EXPECT_EQ(hm::escapeBackslashes(R"(C:\Program Files (x86)\Hollowmere\64-bit\Orvane.exe)"),
              R"(C:\\Program Files (x86)\\Hollowmere\\64-bit\\Orvane.exe)");
    const std::string text = hm::lightroomPreset("ID", "/opt/a\"b\\c\nd");
    EXPECT_NE(text.find("\texternalEditorFullPath = \"/opt/a\\\"b\\\\c\\nd\",\n"), std::string::npos) << text;
}

TEST(HostIntegration, NoPresetWithoutThePresetFolder) {
    HostHome home;
    const PathHelper paths;
    testing::internal::CaptureStdout();
    hm::installLightroomPreset(2, paths);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "No Lightroom prefs in \"" + (home.root() / kPresetsDir).string() + "\"\n");
    EXPECT_FALSE(fs::exists(home.root() / "config/Adobe"));
}

// Root with the user's HOME writes the preset into the user's folder only through no
// link of the user's: a linked folder on the way is passed over with a sentence.
TEST(HostIntegration, APresetWrittenWithOtherRightsFollowsNoUserLink) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    HostHome home;
    const PathHelper paths;
    const fs::path config = home.root() / "config";
    fs::create_directories(config);
    ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
    const fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere / "Lightroom/External Editor Presets");
    fs::create_symlink(elsewhere, config / "Adobe");
    ASSERT_EQ(::lchown((config / "Adobe").c_str(), 65534, 65534), 0);
    testing::internal::CaptureStdout();
    hm::installLightroomPreset(1, paths);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("lies behind the symbolic link \"" + (config / "Adobe").string() + "\""), std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_empty(elsewhere / "Lightroom/External Editor Presets"));

    // Through real folders it is written, and it is the user's.
    fs::remove(config / "Adobe");
    for (const fs::path& made : {config / "Adobe", config / "Adobe/Lightroom", home.folder(kPresetsDir)})
        ASSERT_EQ(::chown(made.c_str(), 65534, 65534), 0);
    hm::installLightroomPreset(0, paths);
    struct stat st {};
    ASSERT_EQ(::lstat((home.root() / kPresetsDir / "Orvane.lrtemplate").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

// The links and the product's folders go; the user's folder and whatever a link inside
// the product's folders points at stay.
TEST(HostIntegration, UninstallKeepsTheUserFolderAndFollowsNoLink) {
    HostHome home;
    const PathHelper paths;
    const fs::path plugins = home.folder("opt/Adobe/Photoshop X/Plug-ins");
    fs::create_symlink(p(paths.plugins64Dir), plugins / "Hollowmere.lnk");
    home.folder("opt/Adobe/Photoshop X/Plug-ins/Hollowmere alias");
    home.file("opt/Adobe/Photoshop X/Plug-ins/Other.plugin", "someone else's");
    home.file("outside/precious", "kept");
    home.file("share/Hollowmere/package.db", "db");
    home.folder("opt/Hollowmere/Plugins64");
    fs::create_symlink(home.root() / "outside", p(paths.hmDocDir) / "link-to-outside");
    fs::create_symlink(home.root() / "outside", p(paths.hmAppDir) / "link-to-outside");
    home.file("data/Hollowmere/Recipes/mine.ovs", "recipe");

    testing::internal::CaptureStdout();
    hm::developerUninstall(1, paths, PhotoshopVersions(false), false);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(fs::exists(p(paths.hmDocDir)));
    EXPECT_FALSE(fs::exists(p(paths.hmAppDir)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "Hollowmere.lnk")));
    EXPECT_FALSE(fs::exists(plugins / "Hollowmere alias"));
    EXPECT_EQ(readWholeFile(plugins / "Other.plugin"), "someone else's");
    EXPECT_EQ(readWholeFile(home.root() / "outside/precious"), "kept");
    EXPECT_EQ(readWholeFile(home.root() / "data/Hollowmere/Recipes/mine.ovs"), "recipe");
    EXPECT_NE(out.find("removing \"" + p(paths.hmDocDir).string() + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("removing \"" + p(paths.hmAppDir).string() + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("removing \"" + (plugins / "Hollowmere").string() + "\"\n"), std::string::npos) << out;
}

// A product folder that is a link to a folder of the user's own goes as a link: what is
// behind it stays as it was, the lock taken there included.
TEST(HostIntegration, UninstallRemovesALinkedProductFolderAsALink) {
    struct Case {
        const char* name;
        bool docDirLinked, appDirLinked;
    } const cases[] = {
        {"shared folder", true, false},
        {"program folder", false, true},
        {"both", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostHome home;
        const PathHelper paths;
        const fs::path mine = home.folder("mine");
        home.file("mine/precious", "kept");
        home.file("mine/deeper/also", "kept too");
        std::vector<std::string> before;
        for (const auto& e : fs::recursive_directory_iterator(mine))
            before.push_back(e.path().string());
        std::sort(before.begin(), before.end());
        for (const auto& [linked, folder] : {std::pair{c.docDirLinked, p(paths.hmDocDir)},
                                             std::pair{c.appDirLinked, p(paths.hmAppDir)}}) {
            fs::create_directories(folder.parent_path());
            if (linked)
                fs::create_directory_symlink(mine, folder);
            else
                home.file(fs::relative(folder / "product file", home.root()).string(), "goes");
        }

        testing::internal::CaptureStdout();
        hm::developerUninstall(1, paths, PhotoshopVersions(false), false);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_FALSE(fs::exists(fs::symlink_status(p(paths.hmDocDir))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(p(paths.hmAppDir))));
        std::vector<std::string> after;
        for (const auto& e : fs::recursive_directory_iterator(mine))
            after.push_back(e.path().string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << out;
        EXPECT_EQ(readWholeFile(mine / "precious"), "kept");
    }
}

// A shared folder that is a link to nowhere leads no applier anywhere: it just goes.
TEST(HostIntegration, UninstallRemovesADanglingSharedFolderLink) {
    HostHome home;
    const PathHelper paths;
    fs::create_directories(p(paths.hmDocDir).parent_path());
    fs::create_directory_symlink(home.root() / "gone", p(paths.hmDocDir));
    home.folder("opt/Hollowmere/Plugins64");
    testing::internal::CaptureStdout();
    hm::developerUninstall(0, paths, PhotoshopVersions(false), false);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(fs::symlink_status(p(paths.hmDocDir))));
    EXPECT_FALSE(fs::exists(p(paths.hmAppDir)));
    EXPECT_FALSE(fs::exists(home.root() / "gone"));
}

// Without a home folder the user's folder is the shared one: it is then kept whole.
TEST(HostIntegration, UninstallKeepsAProductFolderThatHoldsTheUserFolder) {
    HostHome home;
    PathHelper paths;
    paths.hmUserDir = paths.hmDocDir;
    home.file("share/Hollowmere/Recipes/mine.ovs", "recipe");
    home.folder("opt/Hollowmere");
    testing::internal::CaptureStdout();
    hm::developerUninstall(0, paths, PhotoshopVersions(false), false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readWholeFile(home.root() / "share/Hollowmere/Recipes/mine.ovs"), "recipe");
    EXPECT_FALSE(fs::exists(p(paths.hmAppDir)));
}

TEST(HostIntegration, ShowAdobeDirsListsTheLinksOfEachFolder) {
    HostHome home;
    const fs::path ps = home.folder("opt/Adobe/Adobe Photoshop CS6");
    const fs::path linked = home.folder("opt/Adobe/Adobe Photoshop CS6/Plug-ins");
    const fs::path bare = home.folder("opt/Adobe/Adobe Photoshop CS6/Required/Plug-ins");
    fs::create_symlink(home.root() / "nowhere", linked / "Hollowmere.lnk");
    home.folder("opt/Adobe/Photoshop Empty");
    std::ostringstream out;
    hm::showAdobeDirs(out);
    EXPECT_EQ(out.str(), "\"" + linked.string() + "\" [Hollowmere.lnk]\n\"" + bare.string() + "\" [** NONE **]\n");
}

// A folder where the shortcut should be links nothing; an installation the registry and
// the program folder both record, spelt two ways, is one line.
TEST(HostIntegration, ShowAdobeDirsListsNoFolderAsALinkAndEachInstallationOnce) {
    HostHome home;
    const fs::path ps = home.folder("opt/Adobe/Adobe Photoshop CS6");
    const fs::path plugins = home.folder("opt/Adobe/Adobe Photoshop CS6/Plug-ins");
    home.file("opt/Adobe/Adobe Photoshop CS6/Plug-ins/Hollowmere.lnk/inside", "not a link");
    home.registryValue("SOFTWARE\\Wow6432Node\\Adobe\\Photoshop\\60.0\\ApplicationPath",
                       (home.root() / "opt").string() + "//Adobe/Adobe Photoshop CS6/");
    std::ostringstream out;
    hm::showAdobeDirs(out);
    EXPECT_EQ(out.str(), "\"" + plugins.string() + "\" [** NONE **]\n");
}

// The user's folders may be links into a product folder: what they lead to stays, the
// rest of that folder goes.
TEST(HostIntegration, UninstallKeepsWhatTheUserFoldersLeadTo) {
    struct Case {
        const char* name;
        const char* target;  // under the home folder
    } const cases[] = {
        {"program folder", "opt/Hollowmere/MyRecipes"},
        {"deep in the program folder", "opt/Hollowmere/mine/deeper/MyRecipes"},
        {"shared folder", "share/Hollowmere/MyRecipes"},
        {"a product folder itself", "opt/Hollowmere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostHome home;
        const PathHelper paths;
        home.file(std::string(c.target) + "/mine.ovs", "recipe");
        home.file("opt/Hollowmere/Plugins64/a.plugin", "goes");
        home.file("share/Hollowmere/package.db", "db");
        home.file("share/Hollowmere/Stylets/shared.ovl", "goes");
        home.file("outside/Stylets/own.ovl", "stylet");
        fs::create_directories(p(paths.hmUserDir));
        fs::create_directory_symlink(home.root() / c.target, p(paths.hmUserDir) / "Recipes");
        fs::create_directory_symlink(home.root() / "outside/Stylets", p(paths.hmUserDir) / "Stylets");

        testing::internal::CaptureStdout();
        hm::developerUninstall(1, paths, PhotoshopVersions(false), false);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(readWholeFile(p(paths.hmUserDir) / "Recipes/mine.ovs"), "recipe") << out;
        EXPECT_EQ(readWholeFile(p(paths.hmUserDir) / "Stylets/own.ovl"), "stylet");
        if (std::string(c.target) != "opt/Hollowmere") {
            EXPECT_FALSE(fs::exists(p(paths.hmAppDir) / "Plugins64")) << out;
        }
        EXPECT_FALSE(fs::exists(p(paths.hmDocDir) / "Stylets")) << out;
        EXPECT_FALSE(fs::exists(p(paths.hmDocDir) / "package.db")) << out;
    }
}

// A run killed between making the link and renaming it into place leaves it at its hidden
// temporary name: the next link step and the uninstall remove it, and nothing else that
// only looks like it.
TEST(HostIntegration, LinkingAndUninstallRemoveALeftTemporaryLink) {
    HostHome home;
    const PathHelper paths;
    const fs::path plugins = home.folder("opt/Adobe/Photoshop X/Plug-ins");
    const fs::path outside = home.folder("outside");
    const std::vector<std::string> kept = {".Hollowmere.lnk.0123-4567-89ab-cdeF", ".Hollowmere.lnk.0123-4567-89ab",
                                           "Hollowmere.lnk.0123-4567-89ab-cdef", ".Other.lnk.0123-4567-89ab-cdef"};
    for (const auto& name : kept)
        fs::create_symlink(outside, plugins / name);
    // A folder at a temporary's name is not ours.
    home.folder("opt/Adobe/Photoshop X/Plug-ins/.Hollowmere.lnk.ffff-ffff-ffff-ffff");
    auto leaveTemporary = [&] { fs::create_symlink(outside, plugins / ".Hollowmere.lnk.a1b2-c3d4-e5f6-0789"); };
    const PhotoshopVersions list(PhotoshopVersions::List{{hm::W64, w(home.root() / "opt/Adobe/Photoshop X")}});

    leaveTemporary();
    testing::internal::CaptureStdout();
    hm::installIntoAllPhotoshops(0, paths, list);
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / ".Hollowmere.lnk.a1b2-c3d4-e5f6-0789")));
    EXPECT_TRUE(fs::is_symlink(plugins / "Hollowmere.lnk"));

    leaveTemporary();
    hm::removeFromAllPhotoshops(0, list);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / ".Hollowmere.lnk.a1b2-c3d4-e5f6-0789")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "Hollowmere.lnk")));
    for (const auto& name : kept)
        EXPECT_TRUE(fs::is_symlink(plugins / name)) << name;
    EXPECT_TRUE(fs::is_directory(plugins / ".Hollowmere.lnk.ffff-ffff-ffff-ffff"));
    EXPECT_TRUE(fs::exists(outside));
}

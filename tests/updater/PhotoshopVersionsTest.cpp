#include "updater/impl/PhotoshopVersions.h"

#include "updater/HostHome.h"
#include "util/PathHelper.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using hm::PhotoshopVersions;
using hm::test::HostHome;

namespace {

std::wstring w(const fs::path& p) {
    return hm::PathHelper::widen(p.native());
}

} // namespace

// The registry and the folder scan both find the same installation: listed once, as
// 64-bit, although the registry wrote it with a trailing separator and a line end.
TEST(PhotoshopVersions, FindsEachInstallationOnce) {
    HostHome home;
    const fs::path cs6 = home.folder("opt/Adobe/Adobe Photoshop CS6 (64 Bit)");
    const fs::path lr = home.folder("opt/Adobe/Adobe Photoshop Lightroom 4");
    home.folder("opt/Adobe/Adobe Bridge");
    home.file("opt/Adobe/Photoshop notes", "a file, not an installation");
    home.registryValue("SOFTWARE\\Adobe\\Photoshop\\60.0\\ApplicationPath", cs6.string() + "/\n");
    home.registryValue("SOFTWARE\\Wow6432Node\\Adobe\\Photoshop\\55.0\\ApplicationPath", "/old/Photoshop CS5\\");
    home.folder("registry/SOFTWARE/Adobe/Photoshop/70.0");  // no ApplicationPath: skipped

    const PhotoshopVersions without(false);
    const PhotoshopVersions::List expected = {{hm::W64, w(cs6)}, {hm::W32, L"/old/Photoshop CS5"}};
    EXPECT_EQ(without.installations(), expected);

    const PhotoshopVersions with(true);
    PhotoshopVersions::List withLr = expected;
    withLr.push_back({hm::W64, w(lr)});
    EXPECT_EQ(with.installations(), withLr);
    EXPECT_EQ(with.toString(), "[64]Adobe Photoshop CS6 (64 Bit),[32]Photoshop CS5,[64]Adobe Photoshop Lightroom 4");
}

TEST(PhotoshopVersions, NothingInstalledGivesAnEmptyList) {
    HostHome home;
    const PhotoshopVersions found(true);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(found.toString(), "");
}

TEST(PhotoshopVersions, ToStringNamesEachFolderAfterItsArch) {
    const PhotoshopVersions list(PhotoshopVersions::List{{hm::W64, L"C:/Adobe/Adobe Photoshop CS6 (64 Bit)"},
                                                         {hm::W32, L"C:/Adobe/Adobe Photoshop CS6"},
                                                         {hm::MAC, L"/Applications/Photoshop"},
                                                         {static_cast<hm::HostArch>(7), L"/x/Other"}});
    EXPECT_EQ(list.toString(), "[64]Adobe Photoshop CS6 (64 Bit),[32]Adobe Photoshop CS6,Photoshop,Other");
    EXPECT_STREQ(hm::hostArchName(static_cast<hm::HostArch>(7)), "unk");
    EXPECT_STREQ(hm::hostArchName(hm::MAC), "MAC");
}

TEST(PhotoshopVersions, FolderNames) {
    const struct {
        const char* name;
        bool withLightroom, withoutLightroom;
    } cases[] = {
        {"Adobe Photoshop CS6", true, true},
        {"adobe PHOTOSHOP 2024", true, true},
        {"Adobe Photoshop Lightroom 4", true, false},
        {"Photoshopper", false, false},
        {"Adobe Lightroom", false, false},
        {"Photoshop-Elements", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hm::isPhotoshopFolderName(c.name, true), c.withLightroom) << c.name;
        EXPECT_EQ(hm::isPhotoshopFolderName(c.name, false), c.withoutLightroom) << c.name;
    }
}

TEST(PhotoshopVersions, PluginsFoldersAmongChildrenAndGrandchildren) {
    HostHome home;
    const fs::path ps = home.folder("opt/Adobe/Adobe Photoshop CS6");
    for (const char* rel : {"Plug-ins", "Required/Plug-Ins", "Locales/Zusatzmodule", "Locales/Modules externes",
                            "Plugins", "Fremde/Filters", "Fremde/Effects", "Optional Plug-Ins", "Presets/Brushes",
                            "Deep/er/Plug-ins"})
        home.folder("opt/Adobe/Adobe Photoshop CS6/" + std::string(rel));
    home.file("opt/Adobe/Adobe Photoshop CS6/Plug-in.txt", "not a folder");

    const std::set<fs::path> expected = {ps / "Fremde",  ps / "Locales/Modules externes",
                                         ps / "Locales/Zusatzmodule", ps / "Plug-ins",
                                         ps / "Plugins", ps / "Required/Plug-Ins"};
    EXPECT_EQ(hm::findPluginsFolders({hm::W64, w(ps)}), expected);
    EXPECT_TRUE(hm::findPluginsFolders({hm::W64, w(ps / "missing")}).empty());
    // A path that leads nowhere is as good as missing: a link to itself, a name too long.
    fs::create_symlink("loop", ps.parent_path() / "loop");
    EXPECT_TRUE(hm::findPluginsFolders({hm::W64, w(ps.parent_path() / "loop")}).empty());
    EXPECT_TRUE(hm::findPluginsFolders({hm::W64, w(ps.parent_path() / std::string(300, 'x'))}).empty());
    EXPECT_FALSE(hm::isPluginsFolder(ps / "Optional Plug-Ins"));
    EXPECT_FALSE(hm::isPluginsFolder(ps / "Plug-in.txt"));
}

// Only a folder this user may not list is passed over: one that cannot be listed for
// another reason (here: no descriptor left) fails the scan rather than hide installations.
TEST(PhotoshopVersions, AFolderThatCannotBeListedForAnotherReasonFailsTheScan) {
    HostHome home;
    const fs::path adobe = home.folder("opt/Adobe");
    home.folder("opt/Adobe/Adobe Photoshop CS6");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The lowest free descriptor as the limit: the next open fails with EMFILE.
        const int next = ::dup(0);
        ::close(next);
        const struct rlimit limit = {rlim_t(next), rlim_t(next)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        try {
            hm::findHostFolders(w(adobe), hm::W64, false);
        } catch (const fs::filesystem_error& e) {
            _exit(e.code().value() == EMFILE ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// One installation, however often and however spelt the registry and the program folder
// record it, is listed once by its normalised path with the word size the registry
// gives it; values that are no path (relative, or larger than a path can be) are passed
// over without being read whole, and the other installations are still found.
TEST(PhotoshopVersions, EachInstallationOnceByItsPathWithTheRegisteredWordSize) {
    HostHome home;
    const fs::path cs6 = home.folder("opt/Adobe/Adobe Photoshop CS6");
    const fs::path cc = home.folder("opt/Adobe/Adobe Photoshop CC");
    const fs::path cs5 = home.folder("old/Adobe Photoshop CS5");
    const std::string doubled = (home.root() / "old").string() + "//Adobe Photoshop CS5/./";
    const std::string software64 = "SOFTWARE\\Adobe\\Photoshop\\";
    const std::string software32 = "SOFTWARE\\Wow6432Node\\Adobe\\Photoshop\\";
    home.registryValue(software32 + "60.0\\ApplicationPath", cs6.string());  // also in the program folder
    home.registryValue(software64 + "51.0\\ApplicationPath", cs5.string());
    home.registryValue(software64 + "52.0\\ApplicationPath", doubled);
    home.registryValue(software64 + "53.0\\ApplicationPath", ".");
    home.registryValue(software64 + "54.0\\ApplicationPath", "Adobe Photoshop CC");
    home.registryValue(software64 + "55.0\\ApplicationPath", cc.string());
    // A value of 6 GiB, sparse: it costs no disk, and reading it whole would cost the memory.
    const fs::path huge = home.root() / "registry/SOFTWARE/Adobe/Photoshop/50.0/ApplicationPath/@";
    home.registryValue(software64 + "50.0\\ApplicationPath", "");
    fs::resize_file(huge, std::uintmax_t(6) << 30);

    const PhotoshopVersions found(true);
    const PhotoshopVersions::List expected = {{hm::W64, w(cs5)}, {hm::W64, w(cc)}, {hm::W32, w(cs6)}};
    EXPECT_EQ(found.installations(), expected);
    EXPECT_EQ(found.toString(), "[64]Adobe Photoshop CS5,[64]Adobe Photoshop CC,[32]Adobe Photoshop CS6");
}

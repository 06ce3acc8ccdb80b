// The main of the widget tests: one application object (the editor's own, so that its
// event dispatch and settings folder are those of the programs) for every test of the process,
// drawn offscreen, with every folder the program could write to inside a fresh
// temporary folder, so that no test touches the user's files or sees another's.
#include "orvane/gui/qt/OrvaneApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path makePrivateHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hm-gui-test-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        std::exit(2);
    }
    const std::filesystem::path home(pattern);
    const auto set = [&](const char* name, const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        setenv(name, dir.c_str(), 1);
    };
    set("HM_HOME", home / "hm");
    set("HOME", home / "home");
    set("XDG_CONFIG_HOME", home / "config");
    set("XDG_DATA_HOME", home / "data");
    set("XDG_CACHE_HOME", home / "cache");
    set("XDG_STATE_HOME", home / "state");
    // mkdtemp made the top folder 0700, which Qt asks of the runtime folder.
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    return home;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::filesystem::path home = makePrivateHome();
    int result;
    {
        hm::OrvaneApp app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}

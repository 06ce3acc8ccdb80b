#pragma once
// The panel's tests: a private home folder per test (HM_HOME, also set in this process so
// that in-process panels use it) with the build's drawn asset folder in it, and runs of
// hmhost over the built plug-in in it.

#include "main/ChildRun.h"
#include "util/PathHelper.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace hm::paneltest {

namespace fs = std::filesystem;

// "fbar" and "!IMP" as the host sees them.
constexpr int kFailed = 0x66626172;
constexpr int kRefused = 0x21494D50;

inline std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    std::vector<std::string> lines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line.substr(prefix.size()));
        return found;
    }
    bool has(const std::string& line) const
    {
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l == line)
                return true;
        return false;
    }
    int count(const std::string& piece) const
    {
        int n = 0;
        for (auto at = out.find(piece); at != std::string::npos; at = out.find(piece, at + 1))
            ++n;
        return n;
    }
    // The events played, in order: "'Mk  '", "newPlacedLayer", ...
    std::vector<std::string> played() const
    {
        std::vector<std::string> events;
        for (const std::string& line : lines("log: Play "))
            events.push_back(line.substr(0, line.find(" dialog=")));
        return events;
    }
};

class PanelHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hm-panel-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        ::setenv("HM_HOME", home_.c_str(), 1);
        const PathHelper paths;
        userDir_ = PathHelper::toPath(paths.hmUserDir);
        prefs_ = PathHelper::toPath(paths.prefsFile);
        oldSettings_ = PathHelper::toPath(paths.settingsFile);
        const fs::path assets = PathHelper::toPath(paths.assetsDir);
        fs::create_directories(assets.parent_path());
        fs::copy(HM_ASSETS_DIR, assets, fs::copy_options::recursive);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(userDir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(home_, ec);
    }

    // asNobody: the host runs as the unprivileged user nobody (the test must run as root).
    HostRun run(std::vector<std::string> args, bool asNobody = false) const
    {
        constexpr uid_t kNobody = 65534;
        args.insert(args.begin(), {HM_HMHOST, "panel", "--plugin", HM_PANEL_PLUGIN});
        const test::ChildOutput child =
            test::runChild(std::move(args), home_, asNobody ? std::optional<uid_t>(kNobody) : std::nullopt);
        HostRun r;
        r.exitCode = child.exitCode;
        r.out = child.out;
        r.err = child.err;
        return r;
    }

    fs::path home_;
    fs::path userDir_;
    fs::path prefs_;
    fs::path oldSettings_;
};

// A run that ended normally and left nothing behind in the host.
inline void expectClean(const HostRun& r)
{
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.has("live handles: 0")) << r.out;
    EXPECT_TRUE(r.lines("fault: ").empty()) << r.out;
}

} // namespace hm::paneltest

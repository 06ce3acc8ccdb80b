// The panel's entry as the host calls it, the wrapper's life and its notification callback.

#include "panel/PanelHostRun.h"

#include "hosttest/fakehost/FakePanelHost.h"
#include "panel/BasePanel.h"
#include "panel/PanelWrapper.h"
#include "plugin/hostapi/HostCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace hm::paneltest;

namespace {

struct EntryCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> calls; // the expected "call ..." lines
    int windows;                    // live windows at the end
    const char* stderrPiece;        // a piece standard error must hold, or ""
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class PanelEntry : public PanelHome, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(PanelEntry, AnswersEachCallAndLeavesNothingBehind)
{
    const EntryCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.push_back("--dump-surface");
    const HostRun r = run(args);
    expectClean(r);
    EXPECT_EQ(r.lines("call "), c.calls) << r.out << r.err;
    EXPECT_TRUE(r.has("live windows: " + std::to_string(c.windows))) << r.out;
    EXPECT_NE(r.err.find(c.stderrPiece), std::string::npos) << r.err;
    if (c.windows == 0) {
        EXPECT_TRUE(r.has("live suites: 0")) << r.out;
        EXPECT_TRUE(r.has("live icons: 0")) << r.out;
        EXPECT_TRUE(r.has("live fonts: 0")) << r.out;
    }
}

const std::string fbar = std::to_string(kFailed);

INSTANTIATE_TEST_SUITE_P(
    Calls, PanelEntry,
    ::testing::Values(
        EntryCase{"DoItFirst", {"--calls", "Do It"}, {"\"PS Photoshop\" \"Do It\": 0 (globals: wrapper)"}, 6, ""},
        EntryCase{"UnloadFirst", {"--calls", "Unload"}, {"\"SP Access\" \"Unload\": 0 (globals: destroyed)"}, 0, ""},
        EntryCase{"AfterUnload",
                  {"--calls", "Do It,Unload,Do It,Unload"},
                  {"\"PS Photoshop\" \"Do It\": 0 (globals: wrapper)", "\"SP Access\" \"Unload\": 0 (globals: destroyed)",
                   "\"PS Photoshop\" \"Do It\": 0 (globals: destroyed)",
                   "\"SP Access\" \"Unload\": 0 (globals: destroyed)"},
                  0,
                  ""},
        EntryCase{"UnknownSelector", {"--calls", "Reload"}, {"\"PS Photoshop\" \"Reload\": 0 (globals: wrapper)"}, 6, ""},
        // A refused window is no stuck wrapper: the next call makes the panel.
        EntryCase{"WindowRefused",
                  {"--refuse", "window", "--calls", "Do It,Do It,Unload"},
                  {"\"PS Photoshop\" \"Do It\": " + fbar + " (globals: null)",
                   "\"PS Photoshop\" \"Do It\": 0 (globals: wrapper)", "\"SP Access\" \"Unload\": 0 (globals: destroyed)"},
                  0,
                  "Panel: caught exception ASSERT at"},
        // A refused notifier leaves no panel behind either.
        EntryCase{"NotifierRefused",
                  {"--refuse", "ActionControl.AddNotify:1", "--calls", "Do It,Unload"},
                  {"\"PS Photoshop\" \"Do It\": " + fbar + " (globals: null)",
                   "\"SP Access\" \"Unload\": 0 (globals: destroyed)"},
                  0,
                  "Panel: caught exception ActionControlSuite::AddNotify"}),
    [](const auto& info) { return std::string(info.param.name); });

// The filter plug-in shares the host process and the same static libraries: nothing of
// them may be visible outside the panel.
TEST(PanelLibrary, ExportsOnlyItsEntryAndItsProperties)
{
    std::FILE* nm = ::popen("nm -D --defined-only --format=just-symbols " HM_PANEL_PLUGIN, "r");
    ASSERT_NE(nm, nullptr);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, nm))
        symbols.emplace_back(line, std::strcspn(line, "\n"));
    ASSERT_EQ(::pclose(nm), 0);
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"AutoPluginMain", "hmPluginProperties"}));
}

class PanelNotification : public PanelHome {};

TEST_F(PanelNotification, WithoutUserDataDoesNothing)
{
    hm::fake::FakePanelHost h;
    PanelWrapper::StateCallback(HOST_EVENT_NOTIFY, nullptr, 0, nullptr);
    EXPECT_EQ(h.liveSuites(), 0);
    EXPECT_EQ(h.surface.liveWindows(), 0);
}

TEST_F(PanelNotification, WithoutPanelMakesOne)
{
    hm::fake::FakePanelHost h;
    {
        PanelWrapper wrapper(&h.message);
        ASSERT_TRUE(wrapper.panel);
        wrapper.panel.reset();
        EXPECT_EQ(h.surface.liveWindows(), 0);
        h.host.notify(HOST_EVENT_NOTIFY);
        ASSERT_TRUE(wrapper.panel);
        EXPECT_TRUE(wrapper.panel->constructed());
        // A panel that cannot be made is logged, not thrown into the host.
        wrapper.panel.reset();
        h.surface.windowsToRefuse = 1;
        h.host.notify(HOST_EVENT_NOTIFY);
        EXPECT_FALSE(wrapper.panel);
    }
    EXPECT_TRUE(h.host.notifiers().empty());
    EXPECT_EQ(h.liveSuites(), 0);
    EXPECT_EQ(h.host.liveHandles(), 0u);
}

// The host's notification reaches the panel only while the wrapper is registered for
// it; the plug-in's own log shows the callback ran.
TEST_F(PanelNotification, ReachesTheWrapperOnlyBetweenItsFirstCallAndTheUnload)
{
    const HostRun r = run({"--plugin-log", "Informational", "--notify", "Ntfy", "--calls", "Do It", "--notify", "Ntfy",
                           "--calls", "Unload", "--notify", "Ntfy", "--calls", "Do It"});
    expectClean(r);
    EXPECT_EQ(r.lines("notify "),
              (std::vector<std::string>{"Ntfy: 0 notifiers", "Ntfy: 1 notifier", "Ntfy: 0 notifiers"}));
    const std::vector<std::string> log = r.lines("plugin log: ");
    const auto logged = [&](const std::string& piece) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(piece) != l.npos; });
    };
    EXPECT_EQ(logged("PLUGIN.i  PanelWrapper::StateCallback 'Ntfy' userdata="), 1) << r.out;
    EXPECT_EQ(logged("PLUGIN.i  PanelWrapper::StateCallback 'Ntfy' done"), 1) << r.out;
    EXPECT_EQ(logged("PLUGIN.i  Panel: PANEL_DESTROYED"), 1) << r.out;
    // The host's settings file for the log is gone with the run.
    EXPECT_FALSE(fs::exists(hm::PathHelper::toPath(hm::PathHelper().iniFile)));
}

// A host that refused to remove the notifier at the unload still calls it with the wrapper
// it was given: the callback finds that wrapper gone and does nothing.
TEST_F(PanelNotification, ANotifierTheHostKeptAfterTheUnloadTouchesNothing)
{
    const HostRun r = run({"--plugin-log", "Informational", "--refuse", "ActionControl.RemoveNotify:1", "--calls",
                           "Do It,Unload", "--notify", "Ntfy", "--dump-surface"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.lines("notify "), std::vector<std::string>{"Ntfy: 1 notifier"}) << r.out;
    EXPECT_EQ(r.count("PanelWrapper::StateCallback for a wrapper already gone: returning"), 1) << r.out;
    EXPECT_TRUE(r.has("live windows: 0")) << r.out;
}

class PanelOpening : public PanelHome {};

// The user's "Do It" that the host answers with a refusal before the panel stands: the
// user reads why in a box, in the host's words, and the next call tries again.
TEST_F(PanelOpening, ARefusalBeforeThePanelStandsIsToldInABox)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ActionControl.AddNotify:1", "the host refused ActionControlSuite::AddNotify (error -50)"},
        {"ActionControl.AddNotify:1=-108", "the host refused ActionControlSuite::AddNotify (error -108: the host is "
                                           "out of memory)"},
        {"Basic.AcquireSuite:1", "the host refused one of its suites (AcquireSuite \\\""},
        {"Basic.AcquireSuite:3", "the host refused one of its suites (AcquireSuite \\\""},
    };
    for (const auto& [refused, said] : cases) {
        SCOPED_TRACE(refused);
        const HostRun r = run({"--calls", "Do It,Do It", "--refuse", refused, "--dump-surface"});
        EXPECT_TRUE(r.has("live handles: 0")) << r.out << r.err;
        EXPECT_EQ(r.count("call \"PS Photoshop\" \"Do It\": 1717723506 (globals: null)"), 1) << r.out;
        EXPECT_EQ(r.count("call \"PS Photoshop\" \"Do It\": 0 (globals: wrapper)"), 1) << r.out;
        EXPECT_EQ(r.count("surface: message box owner none caption \"Orvane Panel\" warning text \"Orvane Panel could "
                          "not open: " +
                          std::string(said)),
                  1)
            << r.out;
        EXPECT_EQ(r.err.find("ASSERT"), std::string::npos) << r.err;
    }
}

class PanelHostReport : public PanelHome {};

TEST_F(PanelHostReport, NoCallMadeIsNoSuccess)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--click", "main"}, std::vector<std::string>{"--combo", "1", "--notify", "Ntfy"}}) {
        const HostRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(r.has("result: none, no plug-in call ran")) << r.out;
        EXPECT_TRUE(r.lines("result: 0").empty()) << r.out;
    }
}

// The user's own logging settings are never replaced for the host's log.
TEST_F(PanelHostReport, ThePluginLogLeavesAUsersSettingsAlone)
{
    const fs::path ini = hm::PathHelper::toPath(hm::PathHelper().iniFile);
    writeFile(ini, "logging = off\n");
    const HostRun r = run({"--plugin-log", "Debug", "--calls", "Do It"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--plugin-log switches the log on through"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(ini), "logging = off\n");
}

} // namespace

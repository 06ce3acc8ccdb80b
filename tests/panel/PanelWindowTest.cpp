// The panel window over the host's panel surface: layouts, painting, the one-time
// messages, moving, the combo box and hovering.

#include "panel/PanelHostRun.h"

#include "hosttest/fakehost/FakePanelHost.h"
#include "panel/WindowsPanel.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace hm::paneltest;

namespace {

class PanelWindow : public PanelHome {};

TEST_F(PanelWindow, TheLayoutButtonTogglesBetweenTheTwoLayouts)
{
    const HostRun large = run({"--calls", "Do It", "--dump-surface"});
    expectClean(large);
    const std::vector<std::string> largeGeometry = {
        "\"Orvane Panel\" 100,100 132x82 shown", "BUTTON#2 0,0 132x10 shown", "\"Orvane\" 6,16 120x29 shown",
        "ComboBox#4 6,53 120x30 shown",         "\"o\" 121,3 8x6 shown",     "\"x\" 4,3 5x6 shown"};
    EXPECT_EQ(large.lines("geometry: "), largeGeometry);
    // The background and three edges; no line along the top.
    for (const char* line : {"surface: draw \"Orvane Panel\" fill 0,0-132,82 #D6D6D6",
                             "surface: draw \"Orvane Panel\" line 0,0-0,81",
                             "surface: draw \"Orvane Panel\" line 0,81-131,81",
                             "surface: draw \"Orvane Panel\" line 131,81-131,0",
                             "surface: draw \"Orvane\" icon orvane-button-full-normal.ico at 0,0 120x29",
                             "surface: draw BUTTON#2 icon mini-panel-large-top.ico at 0,0"})
        EXPECT_TRUE(large.has(line)) << line << "\n" << large.out;

    const HostRun mini = run({"--calls", "Do It", "--click", "layout", "--dump-surface"});
    expectClean(mini);
    EXPECT_EQ(mini.lines("geometry: "),
              (std::vector<std::string>{"\"Orvane Panel\" 100,100 37x46 shown", "BUTTON#2 0,0 132x10 shown",
                                        "\"Orvane\" 1,10 35x33 shown", "ComboBox#4 6,53 120x30 hidden",
                                        "\"o\" 26,3 8x6 shown", "\"x\" 4,3 5x6 shown"}));
    EXPECT_TRUE(mini.has("surface: draw \"Orvane\" icon mini-panel-button-normal.ico at 0,0")) << mini.out;
    EXPECT_TRUE(mini.has("surface: draw BUTTON#2 icon mini-panel-small-top.ico at 0,0")) << mini.out;

    const HostRun twice = run({"--calls", "Do It", "--click", "layout", "--click", "layout", "--dump-surface"});
    expectClean(twice);
    EXPECT_EQ(twice.lines("geometry: "), largeGeometry);
}

TEST_F(PanelWindow, EachFirstUseMessageComesOnceAndIsRemembered)
{
    const char* intro = "caption \"Orvane Panel\" warning text \"Behold! The Orvane Launcher!";
    const char* reopen = "caption \"Orvane Panel\" warning text \"If you'd like to show the Orvane Launcher again";
    const HostRun first = run({"--calls", "Do It,Do It", "--click", "close", "--calls", "Do It", "--click", "close",
                               "--calls", "Unload", "--dump-surface"});
    expectClean(first);
    EXPECT_EQ(first.count(intro), 1) << first.out;
    EXPECT_EQ(first.count("message box owner \"Orvane Panel\""), 1) << first.out;
    EXPECT_EQ(first.count(reopen), 1) << first.out;
    EXPECT_EQ(first.count("message box owner none"), 1) << first.out;

    // Closed at unload: the next start keeps the window hidden until Do It.
    const HostRun second = run({"--calls", "Reload", "--dump-surface"});
    expectClean(second);
    EXPECT_EQ(second.count("surface: message box "), 0) << second.out;
    EXPECT_TRUE(second.has("geometry: \"Orvane Panel\" 100,100 132x82 hidden")) << second.out;
}

TEST_F(PanelWindow, AMoveSurvivesTheNextStart)
{
    const HostRun moved = run({"--calls", "Do It", "--move", "-20,200", "--calls", "Unload", "--dump-surface"});
    expectClean(moved);
    EXPECT_TRUE(moved.has("surface: moved \"Orvane Panel\" to -20,200")) << moved.out;
    const HostRun next = run({"--calls", "Do It", "--dump-surface"});
    EXPECT_EQ(next.count("class ovWindow at -20,200 "), 1) << next.out;
}

TEST_F(PanelWindow, TheComboBoxSetsTheOptionAndGivesTheFocusBack)
{
    const HostRun r = run({"--calls", "Do It", "--combo", "2", "--click", "main", "--dump-surface"});
    expectClean(r);
    const auto records = r.lines("surface: ");
    const auto chosen = std::find(records.begin(), records.end(), "combo choose 2 \"Same Layer\"");
    ASSERT_NE(chosen, records.end()) << r.out;
    ASSERT_NE(chosen + 1, records.end());
    EXPECT_EQ(*(chosen + 1), "focus host");
    EXPECT_EQ(r.played(), (std::vector<std::string>{"'orvN'"}));
}

TEST_F(PanelWindow, HoveringSwitchesTheIconAndAsksForTheLeaveOnce)
{
    const HostRun r = run({"--calls", "Do It", "--click", "close", "--calls", "Do It", "--click", "main",
                           "--dump-surface"});
    expectClean(r);
    const auto records = r.lines("surface: ");
    auto at = [&](const std::string& line) { return std::find(records.begin(), records.end(), line); };
    const auto click = at("click \"x\"");
    const auto track = at("track leave \"x\" hover 1");
    const auto hover = at("draw \"x\" icon x-button-hover.ico at 0,0");
    ASSERT_NE(track, records.end()) << r.out;
    ASSERT_NE(hover, records.end()) << r.out;
    EXPECT_LT(click, track);
    EXPECT_LT(track, hover);
    EXPECT_NE(std::find(hover, records.end(), "draw \"x\" icon x-button.ico at 0,0"), records.end()) << r.out;
    EXPECT_EQ(r.count("surface: track leave \"x\""), 1) << r.out;
    // The main button has no hover, only its pressed look.
    EXPECT_EQ(r.count("surface: track leave \"Orvane\""), 0) << r.out;
    EXPECT_TRUE(r.has("surface: draw \"Orvane\" icon orvane-button-full-click.ico at 0,0 120x29")) << r.out;
}

TEST_F(PanelWindow, ASecondPanelReusesTheWindowClass)
{
    hm::fake::FakePanelHost h;
    {
        WindowsPanel first(h.basic());
        WindowsPanel second(h.basic());
        EXPECT_TRUE(first.constructed());
        EXPECT_TRUE(second.constructed());
        EXPECT_EQ(std::count(h.surface.records().begin(), h.surface.records().end(), "register class \"ovWindow\""), 1);
        EXPECT_EQ(h.surface.liveWindows(), 12);
    }
    EXPECT_EQ(h.surface.liveWindows(), 0);
    EXPECT_EQ(h.surface.liveIcons(), 0);
    EXPECT_EQ(h.surface.liveFonts(), 0);
    EXPECT_EQ(h.liveSuites(), 0);
    EXPECT_TRUE(h.surface.faults().empty());
}

} // namespace

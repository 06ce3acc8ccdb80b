// The panel window over the host's panel surface: layouts, painting with the shipped
// icons, the one-time messages, moving, the combo box and hovering.

#include "panel/PanelHostRun.h"

#include "hosttest/fakehost/FakePanelHost.h"
#include "panel/WindowsPanel.h"
#include "tincture/Engine.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace hm::paneltest;

namespace {

// Drives the panel window through whole runs of the host program and, where a test needs the
// objects themselves, through a fake host held in the test. A run gets its steps as arguments,
// carries them out in order and prints records of what the surface was asked to do, which the
// tests search, count or compare. Runs of one test share its home folder, so what one run saves
// the next one reads. The painting tests go on to the saved PNG files and compare single pixels.
class PanelWindow : public PanelHome {};

// The output of one run with a dump after each step, cut at each dump's first line.
std::vector<HostRun> dumps(const HostRun& r)
{
    // Lines outside a dump are dropped, and only the output of each part is filled in. A part is
    // added before its first line is stored, so the access to the last part never meets an empty
    // vector.
    std::vector<HostRun> parts;
    std::istringstream in(r.out);
    bool inDump = false;
    for (std::string line; std::getline(in, line);) {
        const bool dumpLine = line.rfind("surface: ", 0) == 0 || line.rfind("geometry: ", 0) == 0 ||
                              line.rfind("live windows: ", 0) == 0 || line.rfind("live icons: ", 0) == 0 ||
                              line.rfind("live fonts: ", 0) == 0;
        if (dumpLine && !inDump)
            parts.emplace_back();
        // The line with the live fonts ends a dump. Clearing the flag there keeps two dumps apart
        // even when no other line stands between them; without it they would run together into one
        // part.
        inDump = dumpLine && line.rfind("live fonts: ", 0) != 0;
        if (dumpLine)
            parts.back().out += line + "\n";
    }
    return parts;
}

// Three dumps are taken: the large layout, the small one after a click, and the large one again
// after a second click. Comparing the last with the same list as the first shows that toggling
// puts each window back.
TEST_F(PanelWindow, TheLayoutButtonTogglesBetweenTheTwoLayouts)
{
    const HostRun r = run({"--calls", "Do It", "--dump-surface", "--click", "layout", "--dump-surface", "--click",
                           "layout", "--dump-surface"});
    expectClean(r);
    const std::vector<HostRun> parts = dumps(r);
    // The parts are indexed below, so a wrong number of dumps has to stop the test here.
    ASSERT_EQ(parts.size(), 3u) << r.out;
    const HostRun& large = parts[0];
    // The panel's position is on the screen, those of its children are inside the panel. The
    // layout button keeps its distance from the right edge in both layouts: 132 - (121 + 8) = 3
    // here and 37 - (26 + 8) = 3 in the small one.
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

    // A dump shows what happened since the last one.
    const HostRun& mini = parts[1];
    // Switching the layout moves, resizes and hides the windows that exist and creates none. That
    // is why the combo box is still listed, hidden at its old place, and the top strip keeps its
    // width of 132 in a panel 37 wide.
    EXPECT_EQ(mini.count("surface: create "), 0) << mini.out;
    EXPECT_EQ(mini.lines("geometry: "),
              (std::vector<std::string>{"\"Orvane Panel\" 100,100 37x46 shown", "BUTTON#2 0,0 132x10 shown",
                                        "\"Orvane\" 1,10 35x33 shown", "ComboBox#4 6,53 120x30 hidden",
                                        "\"o\" 26,3 8x6 shown", "\"x\" 4,3 5x6 shown"}));
    EXPECT_TRUE(mini.has("surface: draw \"Orvane\" icon mini-panel-button-normal.ico at 0,0")) << mini.out;
    EXPECT_TRUE(mini.has("surface: draw BUTTON#2 icon mini-panel-small-top.ico at 0,0")) << mini.out;

    EXPECT_EQ(parts[2].lines("geometry: "), largeGeometry);
}

TEST_F(PanelWindow, TheBuildsIconFilesLoadAtTheirSizes)
{
    const HostRun r = run({"--calls", "Do It", "--dump-surface"});
    // A file of another size than the one asked for is a fault.
    expectClean(r);
    // The pictures of both layouts are loaded at the start, though only the large one is shown.
    // The comparison covers the order too, so a new or moved icon needs the same change here and
    // in the count of live icons.
    EXPECT_EQ(r.lines("surface: icon "),
              (std::vector<std::string>{
                  "mini-panel-large-top.ico 132x11", "mini-panel-small-top.ico 37x11",
                  "mini-panel-button-normal.ico 35x35", "mini-panel-button-click.ico 35x35 transparent",
                  "orvane-button-full-normal.ico 120x29", "orvane-button-full-click.ico 120x29 transparent",
                  "mini-panel-expand-arrows.ico 8x6", "mini-panel-expand-arrows-hover.ico 8x6",
                  "mini-panel-expand-arrows-left.ico 8x6", "mini-panel-expand-arrows-hover-left.ico 8x6",
                  "x-button.ico 5x6", "x-button-hover.ico 5x6"}))
        << r.out;
    EXPECT_TRUE(r.has("live icons: 12")) << r.out;
}

// A PNG file's pixels as 0xRRGGBB.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;
    // Rows follow each other without padding: in a picture 132 wide, pixel (3, 60) is entry 60 *
    // 132 + 3 = 7923. There is no range check, so the caller must keep x and y inside the picture.
    uint32_t at(int32_t x, int32_t y) const { return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Picture readPicture(const fs::path& p)
{
    const auto pool = hm::makeMallocBufferAllocator();
    const hm::EnginePtr engine = boost::make_shared<hm::Engine>(pool, 1);
    const hm::ImagePtr image = hm::FullSizeRender::imageFromFile(*engine, p.string());
    // The engine serves only to load the file. It is stopped before the pixels are copied out of
    // the image, which is held by its own pointer.
    engine->shutdownNow();
    Picture out{int32_t(image->bounds().width()), int32_t(image->bounds().height()), {}};
    // Rows outside and columns inside, because the lookup above counts on that order.
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            const auto* s = static_cast<const uint8_t*>(image->pixelAt(x, y));
            // The first three bytes of a pixel are taken as red, green and blue, so 0x12, 0x34,
            // 0x56 become 0x123456. This holds for 8-bit samples only; a further channel would be
            // ignored.
            out.rgb.push_back(uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]);
        }
    return out;
}

TEST_F(PanelWindow, BothLayoutsArePaintedWithTheShippedPictures)
{
    const fs::path large = home_ / "large.png", mini = home_ / "mini.png";
    // The last picture is asked for after the panel was closed. The host must answer that it
    // cannot make one, so that file is never opened below.
    const HostRun r = run({"--calls", "Do It", "--surface-png", large.string(), "--click", "layout", "--surface-png",
                           mini.string(), "--click", "close", "--surface-png", (home_ / "none.png").string()});
    expectClean(r);
    EXPECT_TRUE(r.has("surface png " + (home_ / "none.png").string() + ": not possible")) << r.out;
    const Picture pictures[] = {readPicture(large), readPicture(mini)};
    EXPECT_EQ(pictures[0].width, 132);
    EXPECT_EQ(pictures[0].height, 82);
    EXPECT_EQ(pictures[1].width, 37);
    EXPECT_EQ(pictures[1].height, 46);

    // Each icon where its button is, cut to the button's size.
    struct Placed {
        // An index into the two pictures: 0 is the large layout, 1 the small one. The position and
        // size give the area compared, in pixels of the panel.
        int layout;
        const char* icon;
        int32_t x, y, width, height;
    };
    // The strips along the top are compared only between the two buttons lying over them. In the
    // large layout that is columns 10 to 119, after the close button ending at 8 and before the
    // layout button at 121; in the small one, columns 9 to 25.
    const Placed placed[] = {
        {0, "orvane-button-full-normal.ico", 6, 16, 120, 29}, {0, "x-button.ico", 4, 3, 5, 6},
        {0, "mini-panel-expand-arrows-left.ico", 121, 3, 8, 6}, {0, "mini-panel-large-top.ico", 10, 0, 110, 10},
        {1, "mini-panel-button-normal.ico", 1, 10, 35, 33},     {1, "mini-panel-expand-arrows.ico", 26, 3, 8, 6},
        {1, "mini-panel-small-top.ico", 9, 0, 17, 10},
    };
    const fs::path assets = hm::PathHelper::toPath(hm::PathHelper().assetsDir);
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.icon);
        hm::fake::FakeSurface::Icon icon;
        ASSERT_TRUE(hm::fake::FakeSurface::readIconFile((assets / p.icon).string(), icon));
        // A strip starts at the panel's left edge, so its icon is read from the same column as the
        // panel. The other icons start at their button's corner and are read from column 0.
        const int32_t x0 = std::string(p.icon).find("top") != std::string::npos ? p.x : 0;
        // Wrong pixels are counted so that a bad icon gives one failure, not one for each pixel.
        // Icon rows are stepped by the file's width, which can be larger than the area compared:
        // 132 against 110 for the large strip.
        int wrong = 0;
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x)
                wrong += pictures[p.layout].at(p.x + x, p.y + y) !=
                         (icon.argb[std::size_t(y) * std::size_t(icon.fileWidth) + std::size_t(x0 + x)] & 0xFFFFFFu);
        EXPECT_EQ(wrong, 0);
    }
    // The background, the three edges, and the combo box in the large layout only.
    EXPECT_EQ(pictures[0].at(3, 60), 0xD6D6D6u);
    EXPECT_EQ(pictures[0].at(0, 60), 0u);
    EXPECT_EQ(pictures[0].at(131, 60), 0u);
    EXPECT_EQ(pictures[0].at(60, 81), 0u);
    // Inside the combo box, which starts at 6,53.
    EXPECT_EQ(pictures[0].at(20, 63), 0xE1E1E1u);
    EXPECT_EQ(pictures[1].at(18, 45), 0u);
    // Just above the bottom edge and below the main button, which ends at row 42. The combo box
    // would start at row 53, beyond this panel's 46 rows.
    EXPECT_EQ(pictures[1].at(3, 44), 0xD6D6D6u);
}

// A picture that is missing or cut short: its button is still drawn, so that it can be
// found and used, and the file is named.
TEST_F(PanelWindow, AButtonWhosePictureCannotBeReadIsDrawnWithoutIt)
{
    const fs::path assets = hm::PathHelper::toPath(hm::PathHelper().assetsDir);
    const char* const missing[] = {"x-button.ico", "mini-panel-expand-arrows-left.ico"};
    // One main button picture for each layout, so both the large and the small panel have to draw
    // their main button without one. Cutting a file in half tests a file that opens but does not
    // hold a whole picture.
    const char* const truncated[] = {"orvane-button-full-normal.ico", "mini-panel-button-normal.ico"};
    for (const char* file : missing)
        fs::remove(assets / file);
    for (const char* file : truncated)
        fs::resize_file(assets / file, fs::file_size(assets / file) / 2);
    const fs::path large = home_ / "large.png", mini = home_ / "mini.png";
    const HostRun r = run({"--plugin-log", "Informational", "--calls", "Do It", "--surface-png", large.string(),
                           "--click", "layout", "--surface-png", mini.string(), "--click", "main"});
    expectClean(r);
    for (const char* file : {missing[0], missing[1], truncated[0], truncated[1]}) {
        const std::string named = "cannot read the picture \"" + (assets / file).string() + "\"";
        // Exactly once for each file, however often its button is drawn, and both in the run's
        // output and on standard error.
        EXPECT_EQ(r.count(named), 1) << file << "\n" << r.out;
        EXPECT_NE(r.err.find(named), std::string::npos) << file << "\n" << r.err;
    }
    // Still a button to use.
    EXPECT_FALSE(r.played().empty()) << r.out;

    const Picture pictures[] = {readPicture(large), readPicture(mini)};
    // Counts the pixels of exactly this colour in a rectangle; the right and bottom bounds are not
    // included.
    auto count = [](const Picture& p, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t rgb) {
        int n = 0;
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x)
                n += p.at(x, y) == rgb;
        return n;
    };
    constexpr uint32_t kText = 0x202020, kPen = 0;
    // The main button framed, with its name in it, in both layouts.
    EXPECT_GT(count(pictures[0], 6, 16, 120, 29, kText), 40);
    // The frame is checked by one full row: the top one here, and for the small button its bottom
    // one, 10 + 33 - 1 = 42. One gap in the line would lower the count.
    EXPECT_EQ(count(pictures[0], 6, 16, 120, 1, kPen), 120);
    EXPECT_GT(count(pictures[1], 1, 10, 35, 33, kText), 40);
    EXPECT_EQ(count(pictures[1], 1, 42, 35, 1, kPen), 35);
    // The close button a cross, the layout button an arrow.
    for (const auto& [x, y] : {std::pair{4, 3}, std::pair{8, 3}, std::pair{6, 6}, std::pair{4, 8}, std::pair{8, 8}})
        EXPECT_EQ(pictures[0].at(x, y), kPen) << x << "," << y;
    EXPECT_GE(count(pictures[0], 121, 3, 8, 6, kText), 5);
}

TEST_F(PanelWindow, EachFirstUseMessageComesOnceAndIsRemembered)
{
    const char* intro = "caption \"Orvane Panel\" warning text \"Behold! The Orvane Launcher!";
    const char* reopen = "caption \"Orvane Panel\" warning text \"If you'd like to show the Orvane Launcher again";
    // Both actions are repeated, Do It three times and the close button twice, so a message shown
    // at each use would be counted more than once.
    const HostRun first = run({"--calls", "Do It,Do It", "--click", "close", "--calls", "Do It", "--click", "close",
                               "--calls", "Unload", "--dump-surface"});
    expectClean(first);
    EXPECT_EQ(first.count(intro), 1) << first.out;
    // The two counts by owner add up to the same two messages: one box belongs to the panel, the
    // other has no owner.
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
    // The x is negative on purpose: a position left of the screen's origin must be saved and read
    // back with its sign.
    const HostRun moved = run({"--calls", "Do It", "--move", "-20,200", "--calls", "Unload", "--dump-surface"});
    expectClean(moved);
    EXPECT_TRUE(moved.has("surface: moved \"Orvane Panel\" to -20,200")) << moved.out;
    const HostRun next = run({"--calls", "Do It", "--dump-surface"});
    // The window is created at the saved place, not moved there afterwards. The space after 200
    // keeps a longer number such as 2000 from matching.
    EXPECT_EQ(next.count("class ovWindow at -20,200 "), 1) << next.out;
}

TEST_F(PanelWindow, TheComboBoxSetsTheOptionAndGivesTheFocusBack)
{
    const HostRun r = run({"--calls", "Do It", "--combo", "2", "--click", "main", "--dump-surface"});
    expectClean(r);
    const auto records = r.lines("surface: ");
    const auto chosen = std::find(records.begin(), records.end(), "combo choose 2 \"Same Layer\"");
    ASSERT_NE(chosen, records.end()) << r.out;
    // Guards the access to the following record. The focus has to go back to the host directly
    // after the choice, with no other surface record between them.
    ASSERT_NE(chosen + 1, records.end());
    EXPECT_EQ(*(chosen + 1), "focus host");
    EXPECT_EQ(r.played(), (std::vector<std::string>{"'orvN'"}));
}

// Without the host's window (the call refused) the panel stands alone and asks the
// surface nothing about a window it was never given.
TEST_F(PanelWindow, ARefusedHostWindowLeavesAPanelOfItsOwn)
{
    // The same choice and click as in the test of the combo box, but the first request for the
    // host's main window fails. The option and the main button must still work, only without any
    // change of focus.
    const HostRun r = run({"--calls", "Do It", "--refuse", "UIHooks.MainWindow:1", "--combo", "2", "--click", "main",
                           "--dump-surface"});
    expectClean(r);
    EXPECT_EQ(r.count("class ovWindow at 100,100 "), 1) << r.out;
    EXPECT_EQ(r.count("focus "), 0) << r.out;
    EXPECT_EQ(r.played(), (std::vector<std::string>{"'orvN'"}));
}

TEST_F(PanelWindow, HoveringSwitchesTheIconAndAsksForTheLeaveOnce)
{
    const HostRun r = run({"--calls", "Do It", "--click", "close", "--calls", "Do It", "--click", "main",
                           "--dump-surface"});
    expectClean(r);
    const auto records = r.lines("surface: ");
    // Gives the first matching record, or the end if there is none. Positions in the list stand
    // for the order in time, so comparing two of them tells which came first.
    auto at = [&](const std::string& line) { return std::find(records.begin(), records.end(), line); };
    const auto click = at("click \"x\"");
    const auto track = at("track leave \"x\" hover 1");
    const auto hover = at("draw \"x\" icon x-button-hover.ico at 0,0");
    ASSERT_NE(track, records.end()) << r.out;
    ASSERT_NE(hover, records.end()) << r.out;
    // A missing click would be the end of the list and fail this comparison, so it needs no check
    // of its own.
    EXPECT_LT(click, track);
    EXPECT_LT(track, hover);
    // The search starts at the hover picture, because the plain one was already drawn when the
    // panel opened.
    EXPECT_NE(std::find(hover, records.end(), "draw \"x\" icon x-button.ico at 0,0"), records.end()) << r.out;
    EXPECT_EQ(r.count("surface: track leave \"x\""), 1) << r.out;
    // The main button has no hover, only its pressed look.
    EXPECT_EQ(r.count("surface: track leave \"Orvane\""), 0) << r.out;
    EXPECT_TRUE(r.has("surface: draw \"Orvane\" icon orvane-button-full-click.ico at 0,0 120x29")) << r.out;
}

// A window the host did not destroy with the panel still takes the user's input: it
// reaches no panel.
TEST_F(PanelWindow, AWindowTheHostKeptAfterThePanelReachesNoPanel)
{
    hm::fake::FakePanelHost h;
    {
        WindowsPanel panel(h.basic());
        panel.finishConstruction();
        // Set only after construction, so that it is the panel's own clean-up that has a destroy
        // call refused. The fake host is declared outside the block and outlives the panel.
        h.surface.destroysToRefuse = 1;
    }
    // Without a window left over, the clicks below would prove nothing.
    ASSERT_GT(h.surface.liveWindows(), 0);
    // Records from before this point belong to the living panel and are left out of the check.
    const std::size_t before = h.surface.records().size();
    h.surface.click("Orvane");
    h.surface.click("o");
    // The surface must have taken the drag; otherwise the silence checked below could simply mean
    // that no window was there to receive it.
    EXPECT_TRUE(h.surface.dragTo(300, 200));
    for (std::size_t i = before; i < h.surface.records().size(); ++i)
        EXPECT_EQ(h.surface.records()[i].find("message box"), std::string::npos) << h.surface.records()[i];
    EXPECT_TRUE(h.host.played().empty());
}

TEST_F(PanelWindow, ASecondPanelReusesTheWindowClass)
{
    // Outlives both panels, so that what they gave back can be counted after the block.
    hm::fake::FakePanelHost h;
    {
        WindowsPanel first(h.basic());
        WindowsPanel second(h.basic());
        EXPECT_TRUE(first.constructed());
        EXPECT_TRUE(second.constructed());
        EXPECT_EQ(std::count(h.surface.records().begin(), h.surface.records().end(), "register class \"ovWindow\""), 1);
        // Six windows for each panel: the panel itself, the top strip, the main button, the combo
        // box, the layout button and the close button.
        EXPECT_EQ(h.surface.liveWindows(), 12);
    }
    EXPECT_EQ(h.surface.liveWindows(), 0);
    EXPECT_EQ(h.surface.liveIcons(), 0);
    EXPECT_EQ(h.surface.liveFonts(), 0);
    EXPECT_EQ(h.liveSuites(), 0);
    EXPECT_TRUE(h.surface.faults().empty());
}

// The host keeps a window class after it unloads the library whose procedure it holds:
// the panel of the library loaded again must find a class of its own, not the freed one.
TEST_F(PanelWindow, APanelOfTheLibraryLoadedAgainGetsAClassOfItsOwn)
{
    const HostRun r = run({"--calls", "Do It,Unload", "--reload", "--calls", "Do It", "--click", "layout",
                           "--dump-surface"});
    expectClean(r);
    EXPECT_TRUE(r.has("reload: done")) << r.out;
    EXPECT_TRUE(r.has("click layout: done")) << r.out;
    // One registration for each time the library was loaded. A single one would mean that the
    // second panel ran on the class left by the first load.
    EXPECT_EQ(r.count("surface: register class \"ovWindow\""), 2) << r.out;
    EXPECT_EQ(r.count("failed to create window"), 0) << r.out;
    // The small size shows that the click reached the new panel and was handled, not just that a
    // window was created.
    EXPECT_TRUE(r.has("geometry: \"Orvane Panel\" 100,100 37x46 shown")) << r.out;
}

} // namespace

#pragma once
// The main window as both programs build it, for the window's tests: an engine over a
// small stylet folder written in code, a small input picture, and the window built
// and given the picture (constructor and addInputImage; nothing shown yet: a test that
// needs the window up calls makeVisible or show itself).
//
// The folder holds "basics" (the stylet the window starts a recipe with: knob
// "brightness", 0..100 at 0, a curve that lifts the mid-tones, so a change shows in
// the pixels) and the two small stylets of SmallLooks.h, "warm" and "cool" (copies).
//
// Every construction starts from empty editor settings and no categories file of the
// user (the settings and folders of the process are shared by its tests), then writes
// Options::settings, so a test can stage what a previous run stored.  The first geometry is cut from a 1920 x 1040 screen at (0, 0).
// The destructor deletes the window before the engine is shut down.
//
// GUI thread only.

#include "orvane/gui/qt/MainWindow.h"
#include "orvane/gui/qt/ReturnCode.h"
#include "tincture/ColorMode.h"
#include "tincture/ImagePtr.h"
#include "tincture/stylet/StyletFixtures.h"
#include "util/PathHelper.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hm::test {

// The stylets of the fixture's folder, as one file.
std::string mainWindowStylets();

struct MainWindowFixture {
    struct Options {
        ColorMode colorMode = ColorModeRGB8();  // or ColorModeRGB16() (full scale 32768)
        int width = 64;
        int height = 48;
        // "group/key" -> value, written before the window is built.
        std::vector<std::pair<QString, QVariant>> settings;
        // Without "basics": a broken installation.
        bool basics = true;
    };

    MainWindowFixture() : MainWindowFixture(Options()) {}
    explicit MainWindowFixture(const Options& options);
    ~MainWindowFixture();
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    const EnginePtr& engine() const noexcept { return stylets.engine; }

    StyletEngine stylets;            // the engine and its scratch stylet folder
    PathHelper paths;                // the process's folders (inside the test's HM_HOME)
    ReturnCode result = RC_DONE;     // the window's result code
    ImagePtr input;                  // a horizontal grey ramp with a red-green vertical one
    std::unique_ptr<MainWindow> window;
};

} // namespace hm::test

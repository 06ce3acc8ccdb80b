#pragma once
// The panel surface suite of the test host: windows and controls in memory, messages
// delivered synchronously to the plug-in's window procedures, and every visible change
// and drawing command recorded as one line of text.
//
// Windows are small numbers behind their HostWindow values, so a call on a window that
// is gone finds nothing (it is recorded in faults()) instead of touching freed memory.
// Painting is the host's job: after every input message and on UpdateWindow the host
// sends kPanelMsgPaint to invalid top-level windows and kPanelMsgDrawItem for invalid
// owner-drawn buttons to their owner; drawing calls at any other time are faults.
//
// The surface also draws, as a screen would: each top-level window keeps the pixels its
// paints left (children drawing into their rectangle of it, with the clipping their
// styles ask for), icons are read from their files (32-bit icon files; one whose size
// is not the size asked for is a fault of the shipped pictures), and text is drawn in the
// host's own 5 x 8 bitmap font, whatever font the plug-in names.
//
// One surface at a time per process (the C procedures find it through a static pointer);
// used on one thread.

#include "plugin/hostapi/PanelSurfaceSuite.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hm::fake {

class FakeSurface {
public:
    // mainWindow: the host's own window (owner of the plug-in's windows).
    explicit FakeSurface(HostWindow mainWindow);
    ~FakeSurface();
    FakeSurface(const FakeSurface&) = delete;
    FakeSurface& operator=(const FakeSurface&) = delete;

    const PanelSurfaceSuite* suite() const;

    // What the host was started as (GetStartupTitle).
    std::string startupTitle;
    // That many CreateWindow calls of a registered class fail from now on.
    int windowsToRefuse = 0;
    // That many DestroyWindow calls fail from now on, leaving the window as it was.
    int destroysToRefuse = 0;
    HostWindow mainWindowRef() const { return mainWindow_; }
    // The host's main window, as GetClientRect answers for it.
    int32_t hostWidth = 1280;
    int32_t hostHeight = 800;

    // Input, as a user would give it; each answers false (and records why) when the
    // control is not there to be used.  A click moves the mouse onto the button twice,
    // presses and releases it, and moves off again.
    bool click(const std::string& buttonText);
    bool selectComboEntry(int index);
    // Drags the top-level window by its background to (x, y).
    bool dragTo(int x, int y);

    // The host unloads the library at base (dladdr's base of its code): a class or window
    // still holding one of its procedures would run freed code, so a message that would
    // reach one, or a window made of such a class, is a fault instead.  The class stays
    // registered, as the window system keeps it.
    void libraryUnloaded(const void* base);

    const std::vector<std::string>& records() const { return records_; }
    const std::vector<std::string>& faults() const { return faults_; }
    // One line per live window: its name, position, size and whether it is shown.
    std::vector<std::string> geometry() const;
    int liveWindows() const;
    int liveIcons() const { return static_cast<int>(icons_.size()); }
    int liveFonts() const { return static_cast<int>(fonts_.size()); }

    // The shown top-level window as the screen shows it: what its paints drew, with the
    // host's own controls (the combo box, without its text) over it.  0xRRGGBB row by
    // row; empty when no window is shown.
    struct Picture {
        int32_t width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };
    Picture picture() const;

    // Used by the C procedures.
    struct Icon {
        std::string name;
        int32_t width = 0, height = 0; // as loaded
        int32_t fileWidth = 0, fileHeight = 0;
        std::vector<uint32_t> argb; // the file's pixels, row by row from the top
    };
    // The first image of a 32-bit icon file; false for any other file.
    static bool readIconFile(const std::string& path, Icon& icon);

    struct Window {
        int id = 0;
        std::string className;
        std::string text;
        uint32_t style = 0;
        int32_t x = 0, y = 0, width = 0, height = 0;
        int owner = 0; // 0: the host's main window
        bool visible = false;
        bool enabled = true;
        bool invalid = false;
        bool pressed = false;
        void* userData = nullptr;
        PanelWindowProc proc = nullptr;
        bool procUnloaded = false; // proc is in a library the host unloaded
        std::vector<std::string> items;
        int selection = -1;
        std::vector<uint32_t> pixels; // a top-level window's, 0xRRGGBB
    };

    static FakeSurface& current();
    Window* find(PanelWindowRef window, const char* call);
    std::string name(PanelWindowRef window) const;
    std::string name(const Window& w) const;
    intptr_t send(Window& w, uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t classProc(Window& w, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void pump();
    bool drawing(PanelWindowRef window, const char* call);
    // Sets one pixel of what `window` draws, at its own coordinates, blending by alpha.
    void plot(int window, int32_t x, int32_t y, uint32_t argb);
    void resizePixels(Window& w);
    void record(std::string line) { records_.push_back(std::move(line)); }
    void fault(std::string line) { faults_.push_back(std::move(line)); }
    static PanelWindowRef ref(int id);

    HostWindow mainWindow_;
    struct WindowClass {
        PanelWindowProc proc = nullptr;
        bool unloaded = false; // proc is in a library the host unloaded
    };
    std::map<std::string, WindowClass> classes_;
    std::map<int, Window> windows_;
    std::map<int, Icon> icons_;
    std::map<int, std::string> fonts_;
    int nextId_ = 1;         // windows
    int nextResourceId_ = 1; // icons and fonts
    int32_t lastError_ = 0;
    int painting_ = 0; // the window whose paint or draw-item message is being handled
    bool trackingLeave_ = false;
    int trackedWindow_ = 0;
    int dragX_ = 0, dragY_ = 0;
    bool dragging_ = false;

private:
    std::vector<std::string> records_;
    std::vector<std::string> faults_;
};

} // namespace hm::fake

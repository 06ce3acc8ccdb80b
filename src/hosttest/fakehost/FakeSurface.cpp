/*
 * Plays the window system for a panel, in memory: the C procedures in theSuite create, place, show
 * and draw windows kept in windows_, and log what was asked and what was misused. Messages go
 * through send, which picks the window's own procedure or its class's. pump turns invalid flags
 * into paint messages; drawing is accepted only inside such a paint and ends in plot, on the
 * top-level window's pixels. click, selectComboEntry and dragTo act as the user, and picture and
 * geometry show the outcome. The procedures find their surface through a static pointer, so one
 * must be alive when they run.
 */
#include "hosttest/fakehost/FakeSurface.h"

#include "util/Assert.h"
#include "util/RegularFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace hm::fake {

namespace {

FakeSurface* theSurface = nullptr;

constexpr int32_t kNoWindowError = 1400;
constexpr int32_t kRefusedError = 8;
// The window system's answers to an unregister of a class it does not know, or of one
// whose windows still stand.
constexpr int32_t kNoSuchClassError = 1411;
constexpr int32_t kClassHasWindowsError = 1412;

// The window system's own colours: a window's class background, the pen, and the combo
// box it draws itself (a drop-down list shows only its field, this high).
constexpr uint32_t kButtonFace = 0xF0F0F0;
constexpr uint32_t kPen = 0x000000;
constexpr uint32_t kComboFace = 0xE1E1E1;
constexpr uint32_t kComboEdge = 0xADADAD;
constexpr uint32_t kComboArrow = 0x404040;
constexpr int32_t kComboFieldHeight = 21;

// The host's own text: 5 x 8 glyphs of printable ASCII, one byte per column, the top
// row in the lowest bit; one blank column between glyphs.  Other characters draw as '?'.
constexpr int32_t kGlyphWidth = 5;
constexpr int32_t kGlyphHeight = 8;
constexpr uint8_t kGlyphs[][kGlyphWidth] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x56, 0x20, 0x50}, {0x00, 0x08, 0x07, 0x03, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x2A, 0x1C, 0x7F, 0x1C, 0x2A}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x80, 0x70, 0x30, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x00, 0x60, 0x60, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x72, 0x49, 0x49, 0x49, 0x46}, {0x21, 0x41, 0x49, 0x4D, 0x33}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x31}, {0x41, 0x21, 0x11, 0x09, 0x07},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x46, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x00, 0x14, 0x00, 0x00},
    {0x00, 0x40, 0x34, 0x00, 0x00}, {0x00, 0x08, 0x14, 0x22, 0x41}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x59, 0x09, 0x06}, {0x3E, 0x41, 0x5D, 0x59, 0x4E},
    {0x7C, 0x12, 0x11, 0x12, 0x7C}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x41, 0x3E}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x73}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x1C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x26, 0x49, 0x49, 0x49, 0x32}, {0x03, 0x01, 0x7F, 0x01, 0x03}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x59, 0x49, 0x4D, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x41},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x41, 0x7F}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x03, 0x07, 0x08, 0x00}, {0x20, 0x54, 0x54, 0x78, 0x40},
    {0x7F, 0x28, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x28}, {0x38, 0x44, 0x44, 0x28, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x00, 0x08, 0x7E, 0x09, 0x02}, {0x18, 0xA4, 0xA4, 0x9C, 0x78},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x40, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x78, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0xFC, 0x18, 0x24, 0x24, 0x18},
    {0x18, 0x24, 0x24, 0x18, 0xFC}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x24},
    {0x04, 0x04, 0x3F, 0x44, 0x24}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x4C, 0x90, 0x90, 0x90, 0x7C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x77, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x02, 0x01, 0x02, 0x04, 0x02},
};
// One glyph for each code from 0x20 to 0x7E, 95 in all. sDrawText indexes the table with the code
// minus 0x20, so a missing row would make it read past the end.
static_assert(sizeof kGlyphs / sizeof kGlyphs[0] == 0x7F - 0x20);

// Escapes line breaks, quotes and backslashes, so that a text with several lines still makes a
// single log entry and its end can be told from a quote inside it.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

// Log lines carry the file's name without its directory, so they read the same wherever the files
// lie. A path that ends in a slash gives an empty name.
std::string baseName(const std::string& path)
{
    const auto cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Packs a position as the low and high 16 bits of a message parameter. The casts through uint16_t
// keep a negative x from spilling into y: x = -1, y = 2 gives 0x0002FFFF. A receiver has to read
// each half back as a signed 16-bit number.
intptr_t packPoint(int32_t x, int32_t y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                 static_cast<uint16_t>(x));
}

// A window ref made here is just the window's id in pointer form and must not be dereferenced. The
// host's main window has a ref of another kind that is not in windows_, so callers that accept it
// compare against it before they look up an id.
int idOf(PanelWindowRef window) { return static_cast<int>(reinterpret_cast<uintptr_t>(window)); }

int iconId(PanelIconRef icon) { return static_cast<int>(reinterpret_cast<uintptr_t>(icon)); }

// The rectangle a window covers in its owner (a drop-down list: only its field).
PanelRect coverage(const FakeSurface::Window& w)
{
    const int32_t height = w.className == "ComboBox" ? std::min(w.height, kComboFieldHeight) : w.height;
    return {w.x, w.y, w.x + w.width, w.y + height};
}

// Left and top belong to the rectangle, right and bottom do not, so two rectangles that share an
// edge have no pixel in common.
bool contains(const PanelRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// ---- the C procedures ----

int32_t sRegisterClass(const char* className, PanelWindowProc proc)
{
    FakeSurface& s = FakeSurface::current();
    if (!className || !proc)
        return s.lastError_ = 87;
    // A second registration of a name leaves the first procedure in place and answers with its own
    // code, without touching the last error. Callers can tell "already there" from a failure by
    // that code.
    if (s.classes_.count(className))
        return kPanelClassExists;
    s.classes_[className] = {proc, false};
    s.record(std::string("register class ") + quoted(className));
    return 0;
}

int32_t sUnregisterClass(const char* className)
{
    FakeSurface& s = FakeSurface::current();
    const auto it = className ? s.classes_.find(className) : s.classes_.end();
    if (it == s.classes_.end()) {
        s.lastError_ = kNoSuchClassError;
        return 0;
    }
    // A class stays while any window of it stands, because classProc looks the class up by name on
    // each message it handles. A refusal answers 0 and leaves its reason for sGetLastError.
    for (const auto& [id, w] : s.windows_)
        if (w.className == className) {
            s.lastError_ = kClassHasWindowsError;
            return 0;
        }
    s.classes_.erase(it);
    s.record(std::string("unregister class ") + quoted(className));
    return 1;
}

int32_t sGetLastError() { return FakeSurface::current().lastError_; }

PanelWindowRef sCreateWindow(const char* className, const char* text, uint32_t style, int32_t x, int32_t y,
                             int32_t width, int32_t height, PanelWindowRef owner)
{
    FakeSurface& s = FakeSurface::current();
    const std::string cls = className ? className : "";
    // Buttons and combo boxes are built in: they need no registration, but they must have an owner
    // among this surface's own windows. Other class names have to be registered first.
    const bool control = cls == "BUTTON" || cls == "ComboBox";
    if (!control && !s.classes_.count(cls)) {
        s.lastError_ = 1407;
        return nullptr;
    }
    // A class whose library has gone still holds the old procedure pointer. Making a window of it
    // would call into unmapped code, so the attempt is recorded as a fault and refused.
    if (!control && s.classes_[cls].unloaded) {
        s.fault("CreateWindow: the class " + quoted(cls.c_str()) + " calls a procedure of an unloaded library");
        s.lastError_ = kRefusedError;
        return nullptr;
    }
    // Scripted refusals are used up by windows of registered classes alone; a button or combo box
    // made in between does not count against windowsToRefuse.
    if (!control && s.windowsToRefuse > 0) {
        --s.windowsToRefuse;
        s.record("refuse window " + quoted(text ? text : ""));
        s.lastError_ = kRefusedError;
        return nullptr;
    }
    FakeSurface::Window w;
    w.id = s.nextId_++;
    w.className = cls;
    w.text = text ? text : "";
    w.style = style;
    w.x = x, w.y = y, w.width = width, w.height = height;
    // No owner and the host's main window both leave w.owner at its default, and code elsewhere
    // takes an owner of 0 to mean a top-level window. A control in that position is a fault.
    if (owner && owner != s.mainWindow_) {
        FakeSurface::Window* o = s.find(owner, "CreateWindow");
        if (!o)
            return nullptr;
        w.owner = o->id;
    } else if (control) {
        s.fault("CreateWindow: a control without an owner");
        return nullptr;
    }
    w.visible = style & kPanelStyleVisible;
    w.invalid = w.visible;
    // A control has no procedure of its own at first; send then falls back to classProc. Setting
    // one with sSetWindowProc puts it in front of the built-in behaviour.
    w.proc = control ? nullptr : s.classes_[cls].proc;
    // Only top-level windows own pixels. What a child draws is moved by its position and lands in
    // its owner's pixels, see plot.
    if (w.owner == 0)
        s.resizePixels(w);
    const int id = w.id;
    s.windows_[id] = w;
    s.record("create " + s.name(s.windows_[id]) + " class " + cls + " at " + std::to_string(x) + "," +
             std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height) +
             (w.owner ? " owner " + s.name(s.windows_[w.owner]) : std::string(" owner host")));
    // The create message goes to the record stored in the map, not to the local w, so that user
    // data or a size set by the procedure during creation is kept. The window must already be in
    // the map, since the procedure looks it up through the suite.
    if (FakeSurface::Window* made = s.find(FakeSurface::ref(id), "CreateWindow"))
        s.send(*made, kPanelMsgCreate, 0, 0);
    return FakeSurface::ref(id);
}

int32_t sDestroyWindow(PanelWindowRef window)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(window, "DestroyWindow");
    if (!w)
        return 0;
    // A refused destroy changes nothing: the window, its children and its class stay, and the
    // caller may try again. The counter is checked for each window, children included.
    if (s.destroysToRefuse > 0) {
        --s.destroysToRefuse;
        s.record("destroy refused " + s.name(*w));
        s.lastError_ = kRefusedError;
        return 0;
    }
    const int id = w->id;
    s.record("destroy " + s.name(*w));
    // Children first, as the window system does.
    std::vector<int> children;
    // The ids are gathered first because destroying a child erases it from windows_, which would
    // invalidate the iterator of a loop still running over the map.
    for (const auto& [childId, child] : s.windows_)
        if (child.owner == id)
            children.push_back(childId);
    for (int child : children)
        sDestroyWindow(FakeSurface::ref(child));
    // The window is still in the map while its procedure handles the destroy message, so it can
    // fetch its user data one last time. It is looked up again because the children's procedures
    // have run since the first lookup, and it is erased only afterwards.
    if (FakeSurface::Window* again = s.find(window, "DestroyWindow"))
        s.send(*again, kPanelMsgDestroy, 0, 0);
    s.windows_.erase(id);
    return 1;
}

void sSetUserData(PanelWindowRef window, void* data)
{
    if (FakeSurface::Window* w = FakeSurface::current().find(window, "SetUserData"))
        w->userData = data;
}

void* sGetUserData(PanelWindowRef window)
{
    FakeSurface::Window* w = FakeSurface::current().find(window, "GetUserData");
    return w ? w->userData : nullptr;
}

// Returns the procedure that was in front before, which is null for a control still on its
// built-in behaviour; a replacement reaches that behaviour through sCallClassProc. A null proc
// puts the window back on its class procedure. The new pointer has not been marked by
// libraryUnloaded, so the unloaded flag is cleared.
PanelWindowProc sSetWindowProc(PanelWindowRef window, PanelWindowProc proc)
{
    FakeSurface::Window* w = FakeSurface::current().find(window, "SetWindowProc");
    if (!w)
        return nullptr;
    PanelWindowProc old = w->proc;
    w->proc = proc;
    w->procUnloaded = false;
    return old;
}

// Goes past the window's own procedure straight to its class. A replaced button procedure has to
// pass mouse down and up on to here, or the button is neither pressed nor clicked.
intptr_t sCallClassProc(PanelWindowRef window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(window, "CallClassProc");
    return w ? s.classProc(*w, message, wParam, lParam) : 0;
}

intptr_t sDefWindowProc(PanelWindowRef window, uint32_t message, uintptr_t wParam, intptr_t)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(window, "DefWindowProc");
    if (!w)
        return 0;
    // This is where a drag from dragTo takes effect: the window's procedure answers the mouse
    // press by asking for a system move, and the window jumps to the target at once. The flag is
    // cleared before the move message is sent, so a procedure that asks for another move while
    // handling it does not start over.
    if (message == kPanelMsgSysCommand && wParam == kPanelSysMove && s.dragging_ && w->owner == 0) {
        s.dragging_ = false;
        w->x = s.dragX_;
        w->y = s.dragY_;
        s.record("moved " + s.name(*w) + " to " + std::to_string(w->x) + "," + std::to_string(w->y));
        s.send(*w, kPanelMsgMove, 0, packPoint(w->x, w->y));
    }
    return 0;
}

// Marks the window and those it owns directly, not their children in turn. It paints nothing; the
// next pump does.
void invalidateTree(FakeSurface& s, int id)
{
    if (auto it = s.windows_.find(id); it != s.windows_.end())
        it->second.invalid = true;
    for (auto& [childId, child] : s.windows_)
        if (child.owner == id)
            child.invalid = true;
}

void sShowWindow(PanelWindowRef window, int32_t show)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(window, "ShowWindow");
    if (!w)
        return;
    // Only a change of visibility is logged, but each show marks the window for painting, even if
    // it was shown already. A hidden window may stay marked; pump leaves it until it is shown.
    if (w->visible != (show != 0))
        s.record((show ? "show " : "hide ") + s.name(*w));
    w->visible = show != 0;
    if (show)
        invalidateTree(s, w->id);
}

void sUpdateWindow(PanelWindowRef window)
{
    FakeSurface& s = FakeSurface::current();
    // Paints everything that is due, not just this window. Called from inside a paint it does
    // nothing, because pump does not nest.
    if (s.find(window, "UpdateWindow"))
        s.pump();
}

void sEnableWindow(PanelWindowRef window, int32_t enable)
{
    if (FakeSurface::Window* w = FakeSurface::current().find(window, "EnableWindow"))
        w->enabled = enable != 0;
}

void sSetWindowPos(PanelWindowRef window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(window, "SetWindowPos");
    if (!w)
        return;
    if (!(flags & kPanelPosNoMove))
        w->x = x, w->y = y;
    // A real change of size throws a top-level window's pixels away and starts from the background
    // colour; a call with the same size keeps them. Either way the window is marked for a new
    // paint below.
    if (!(flags & kPanelPosNoSize) && (w->width != width || w->height != height)) {
        w->width = width, w->height = height;
        if (w->owner == 0)
            s.resizePixels(*w);
    }
    // The line gives the place after the call, so with a no-move or no-size flag it shows the
    // value that was kept, not the argument passed.
    s.record("place " + s.name(*w) + " " + std::to_string(w->x) + "," + std::to_string(w->y) + " " +
             std::to_string(w->width) + "x" + std::to_string(w->height) +
             (flags & kPanelPosAsync ? " async" : ""));
    invalidateTree(s, w->id);
}

void sGetClientRect(PanelWindowRef window, PanelRect* rect)
{
    FakeSurface& s = FakeSurface::current();
    // The main window is answered first because find would not know it and would record a fault.
    // For an unknown window the rectangle is still written, as an empty one.
    if (window == s.mainWindowRef()) {
        if (rect)
            *rect = PanelRect{0, 0, s.hostWidth, s.hostHeight};
        return;
    }
    FakeSurface::Window* w = FakeSurface::current().find(window, "GetClientRect");
    if (rect)
        *rect = w ? PanelRect{0, 0, w->width, w->height} : PanelRect{0, 0, 0, 0};
}

// The rectangle is ignored: the whole window is marked and repainted. Its children are left alone,
// unlike after a show or a change of place.
void sInvalidateRect(PanelWindowRef window, const PanelRect*, int32_t)
{
    if (FakeSurface::Window* w = FakeSurface::current().find(window, "InvalidateRect"))
        w->invalid = true;
}

// Uses name rather than find, so focus may go to the host's main window, and a window that is gone
// is logged as such without a fault.
void sSetFocus(PanelWindowRef window)
{
    FakeSurface& s = FakeSurface::current();
    s.record("focus " + s.name(window));
}

void sTrackMouseLeave(PanelWindowRef window, uint32_t hoverTime)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(window, "TrackMouseLeave");
    if (!w)
        return;
    // A single window is tracked at a time; a later request replaces the earlier one. click
    // delivers the leave message and ends the tracking.
    s.trackingLeave_ = true;
    s.trackedWindow_ = w->id;
    s.record("track leave " + s.name(*w) + " hover " + std::to_string(hoverTime));
}

void sComboAddString(PanelWindowRef combo, const char* text)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(combo, "ComboAddString");
    if (!w || !text)
        return;
    w->items.push_back(text);
    s.record("combo add " + quoted(text));
}

void sComboSetSelection(PanelWindowRef combo, int32_t index)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(combo, "ComboSetSelection");
    if (!w)
        return;
    // An index outside the list clears the selection to -1. No notification goes to the owner
    // here; that happens only when the user's choice is played by selectComboEntry.
    w->selection = index >= 0 && index < static_cast<int32_t>(w->items.size()) ? index : -1;
    s.record("combo select " + std::to_string(w->selection));
}

int32_t sComboGetSelection(PanelWindowRef combo)
{
    FakeSurface::Window* w = FakeSurface::current().find(combo, "ComboGetSelection");
    return w ? w->selection : -1;
}

PanelIconRef sLoadIconFile(const char* path, int32_t width, int32_t height, int32_t transparent)
{
    FakeSurface& s = FakeSurface::current();
    struct stat st{};
    const std::string name = baseName(path ? path : "");
    // The file is checked before it is read so that the log can tell a missing icon from one that
    // is there but cannot be decoded. Both give a null icon and no fault.
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        s.record("icon missing " + name);
        return nullptr;
    }
    FakeSurface::Icon icon;
    if (!FakeSurface::readIconFile(path, icon)) {
        s.record("icon unreadable " + name);
        return nullptr;
    }
    icon.name = name;
    // A size of 0 or less takes the file's own. A 24x24 file asked for at 16x16 is recorded as a
    // fault but still loaded, and is then drawn at 16x16 by default.
    icon.width = width > 0 ? width : icon.fileWidth;
    icon.height = height > 0 ? height : icon.fileHeight;
    if (icon.fileWidth != icon.width || icon.fileHeight != icon.height)
        s.fault("LoadIconFile: " + name + " is " + std::to_string(icon.fileWidth) + "x" +
                std::to_string(icon.fileHeight) + ", not " + std::to_string(icon.width) + "x" +
                std::to_string(icon.height));
    // Icons and fonts take their ids from the same counter, so an icon passed where a font is
    // expected is not mistaken for a live font.
    const int id = s.nextResourceId_++;
    s.icons_[id] = std::move(icon);
    s.record("icon " + name + " " + std::to_string(width) + "x" + std::to_string(height) +
             (transparent ? " transparent" : ""));
    return reinterpret_cast<PanelIconRef>(static_cast<uintptr_t>(id));
}

void sDestroyIcon(PanelIconRef icon)
{
    FakeSurface& s = FakeSurface::current();
    if (!s.icons_.erase(iconId(icon)))
        s.fault("DestroyIcon: no such icon");
}

PanelFontRef sCreateFont(int32_t height, const char* face, int32_t antialiased)
{
    FakeSurface& s = FakeSurface::current();
    const int id = s.nextResourceId_++;
    s.fonts_[id] = face ? face : "";
    s.record("font " + s.fonts_[id] + " " + std::to_string(height) + (antialiased ? " antialiased" : ""));
    return reinterpret_cast<PanelFontRef>(static_cast<uintptr_t>(id));
}

void sDeleteFont(PanelFontRef font)
{
    FakeSurface& s = FakeSurface::current();
    if (!s.fonts_.erase(static_cast<int>(reinterpret_cast<uintptr_t>(font))))
        s.fault("DeleteFont: no such font");
}

void sSetFont(PanelWindowRef window, PanelFontRef font, int32_t)
{
    FakeSurface& s = FakeSurface::current();
    FakeSurface::Window* w = s.find(window, "SetFont");
    const auto f = s.fonts_.find(static_cast<int>(reinterpret_cast<uintptr_t>(font)));
    // A font that is not live is just left out of the log here, while a window that does not exist
    // is recorded as a fault by find.
    if (w && f != s.fonts_.end())
        s.record("set font " + s.name(*w) + " " + f->second);
}

void sFillRect(PanelWindowRef window, const PanelRect* rect, uint32_t rgb)
{
    FakeSurface& s = FakeSurface::current();
    if (!rect || !s.drawing(window, "FillRect"))
        return;
    char colour[8];
    // The mask leaves six hex digits at most, which fit the eight bytes with their terminator.
    std::snprintf(colour, sizeof colour, "%06X", rgb & 0xFFFFFFu);
    s.record("draw " + s.name(window) + " fill " + std::to_string(rect->left) + "," + std::to_string(rect->top) +
             "-" + std::to_string(rect->right) + "," + std::to_string(rect->bottom) + " #" + colour);
    const FakeSurface::Window* w = s.find(window, "FillRect");
    if (!w)
        return;
    // Only what lies inside the window costs anything.
    const int32_t x0 = std::max(rect->left, 0), x1 = std::min(rect->right, w->width);
    const int32_t y0 = std::max(rect->top, 0), y1 = std::min(rect->bottom, w->height);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            s.plot(idOf(window), x, y, 0xFF000000u | rgb);
}

void sDrawLine(PanelWindowRef window, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    FakeSurface& s = FakeSurface::current();
    if (!s.drawing(window, "DrawLine"))
        return;
    s.record("draw " + s.name(window) + " line " + std::to_string(x0) + "," + std::to_string(y0) + "-" +
             std::to_string(x1) + "," + std::to_string(y1));
    const FakeSurface::Window* w = s.find(window, "DrawLine");
    // Both ends drawn.  A line far longer than any window is not drawn at all.
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const int64_t n = std::max(std::abs(dx), std::abs(dy));
    if (!w || n > (1 << 16))
        return;
    // One pixel per step along the longer axis, the other axis in proportion and rounded toward
    // the start. From 0,0 to 4,2 there are n = 4 steps and the pixels 0,0 1,0 2,1 3,1 4,2. When
    // both ends are the same, n is 0 and a single pixel is drawn without a division.
    for (int64_t i = 0; i <= n; ++i)
        s.plot(idOf(window), static_cast<int32_t>(x0 + (n ? dx * i / n : 0)),
               static_cast<int32_t>(y0 + (n ? dy * i / n : 0)), 0xFF000000u | kPen);
}

void sDrawIcon(PanelWindowRef window, PanelIconRef icon, int32_t x, int32_t y, int32_t width, int32_t height)
{
    FakeSurface& s = FakeSurface::current();
    if (!s.drawing(window, "DrawIcon"))
        return;
    const auto it = s.icons_.find(iconId(icon));
    if (it == s.icons_.end())
        return; // an empty icon draws nothing
    const FakeSurface::Icon& ic = it->second;
    s.record("draw " + s.name(window) + " icon " + ic.name + " at " + std::to_string(x) + "," +
             std::to_string(y) + (width || height ? " " + std::to_string(width) + "x" + std::to_string(height) : ""));
    const FakeSurface::Window* w = s.find(window, "DrawIcon");
    if (!w)
        return;
    // Size 0 draws at the size it was loaded with; the file's pixels are stretched to it.
    const int32_t dw = width > 0 ? width : ic.width;
    const int32_t dh = height > 0 ? height : ic.height;
    // The loops start at the first row and column inside the window, so an icon at x = -3 begins
    // with i = 3, and they stop at its far edge.
    for (int32_t j = std::max(0, -y); j < dh && int64_t(y) + j < w->height; ++j)
        for (int32_t i = std::max(0, -x); i < dw && int64_t(x) + i < w->width; ++i) {
            // Takes the nearest file pixel at or before the spot: with a file 16 wide drawn 32
            // wide, columns 4 and 5 both read file column 2. i stays below dw, so the result stays
            // below fileWidth.
            const std::size_t sx = std::size_t(int64_t(i) * ic.fileWidth / dw);
            const std::size_t sy = std::size_t(int64_t(j) * ic.fileHeight / dh);
            s.plot(idOf(window), x + i, y + j, ic.argb[sy * std::size_t(ic.fileWidth) + sx]);
        }
}

void sDrawText(PanelWindowRef window, const PanelRect* rect, const char* text, PanelFontRef font, uint32_t rgb)
{
    FakeSurface& s = FakeSurface::current();
    if (!rect || !text || !s.drawing(window, "DrawText"))
        return;
    // An unknown font is a fault, yet the text is drawn all the same: the font has no influence on
    // the glyphs used. A null font is accepted.
    if (font && !s.fonts_.count(static_cast<int>(reinterpret_cast<uintptr_t>(font))))
        s.fault("DrawText: no such font");
    const std::string line = text;
    s.record("draw " + s.name(window) + " text " + quoted(line) + " in " + std::to_string(rect->left) + "," +
             std::to_string(rect->top) + "-" + std::to_string(rect->right) + "," + std::to_string(rect->bottom));
    const FakeSurface::Window* w = s.find(window, "DrawText");
    if (!w || line.size() > 4096)
        return;
    // Each character takes 6 columns, less the blank one after the last, and the line is centred
    // both ways. Two characters are 11 wide; in a rectangle 0,0-75,23 they start at x = (75 - 11)
    // / 2 = 32 and y = (23 - 8) / 2 = 7. Text wider than the rectangle starts left of it and loses
    // both ends to the test in the loop.
    const int64_t width = int64_t(line.size()) * (kGlyphWidth + 1) - 1;
    const int64_t x0 = (int64_t(rect->left) + rect->right - width) / 2;
    const int64_t y0 = (int64_t(rect->top) + rect->bottom - kGlyphHeight) / 2;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const uint8_t* glyph = kGlyphs[c >= 0x20 && c < 0x7F ? c - 0x20 : '?' - 0x20];
        for (int32_t col = 0; col < kGlyphWidth; ++col)
            for (int32_t row = 0; row < kGlyphHeight; ++row) {
                const int64_t x = x0 + int64_t(i) * (kGlyphWidth + 1) + col, y = y0 + row;
                if ((glyph[col] >> row & 1) && x >= rect->left && x < rect->right && y >= rect->top &&
                    y < rect->bottom)
                    s.plot(idOf(window), int32_t(x), int32_t(y), 0xFF000000u | rgb);
            }
    }
}

// Nothing is shown and nothing waits for the user; the box goes to the log and is answered with 1
// at once.
int32_t sMessageBox(PanelWindowRef owner, const char* text, const char* caption, uint32_t flags)
{
    FakeSurface& s = FakeSurface::current();
    s.record("message box owner " + (owner ? s.name(owner) : std::string("none")) + " caption " +
             quoted(caption ? caption : "") + (flags & kPanelBoxWarning ? " warning" : "") + " text " +
             quoted(text ? text : ""));
    return 1;
}

size_t sGetStartupTitle(char* buffer, size_t size)
{
    const std::string& title = FakeSurface::current().startupTitle;
    if (buffer && size > 0) {
        const size_t n = title.size() < size - 1 ? title.size() : size - 1;
        std::memcpy(buffer, title.data(), n);
        buffer[n] = '\0';
    }
    // Returns the full length even when the copy was cut, so a caller can see the cut: a title of
    // 10 characters in a buffer of 8 gives 7 characters, a terminator and the result 10. A null
    // buffer or a size of 0 just asks for the length.
    return title.size();
}

// The entries are matched to the suite's fields by position. Several share a signature, such as
// sSetFocus and sUpdateWindow, so two of them swapped would still compile and call the wrong
// procedure.
const PanelSurfaceSuite theSuite = {
    sRegisterClass, sGetLastError,  sCreateWindow,    sDestroyWindow,     sSetUserData,       sGetUserData,
    sSetWindowProc, sCallClassProc, sDefWindowProc,   sShowWindow,        sUpdateWindow,      sEnableWindow,
    sSetWindowPos,  sGetClientRect, sInvalidateRect,  sSetFocus,          sTrackMouseLeave,   sComboAddString,
    sComboSetSelection, sComboGetSelection, sLoadIconFile, sDestroyIcon, sCreateFont, sDeleteFont,
    sSetFont,       sFillRect,      sDrawLine,        sDrawIcon,          sDrawText,          sMessageBox,
    sGetStartupTitle, sUnregisterClass,
};

} // namespace

FakeSurface::FakeSurface(HostWindow mainWindow) : mainWindow_(mainWindow)
{
    // A second surface would take over the pointer that the C procedures use, while plug-in code
    // may still hold ids from the first.
    HM_ASSERT(theSurface == nullptr);
    theSurface = this;
}

FakeSurface::~FakeSurface() { theSurface = nullptr; }

FakeSurface& FakeSurface::current()
{
    HM_ASSERT(theSurface != nullptr);
    return *theSurface;
}

const PanelSurfaceSuite* FakeSurface::suite() const { return &theSuite; }

PanelWindowRef FakeSurface::ref(int id) { return reinterpret_cast<PanelWindowRef>(static_cast<uintptr_t>(id)); }

// The pointer stays good while other windows are made or destroyed, but not once this window is.
// After anything that can run a window procedure, look the id up again. A failed lookup sets the
// last error and records a fault under the name of the call.
FakeSurface::Window* FakeSurface::find(PanelWindowRef window, const char* call)
{
    const auto it = windows_.find(idOf(window));
    if (it == windows_.end()) {
        lastError_ = kNoWindowError;
        fault(std::string(call) + ": no such window");
        return nullptr;
    }
    return &it->second;
}

// A window without text is named by class and id, for example BUTTON#7, which keeps unnamed
// windows apart in the log.
std::string FakeSurface::name(const Window& w) const
{
    return w.text.empty() ? w.className + "#" + std::to_string(w.id) : quoted(w.text);
}

std::string FakeSurface::name(PanelWindowRef window) const
{
    if (window == mainWindow_)
        return "host";
    const auto it = windows_.find(idOf(window));
    return it == windows_.end() ? "(gone)" : name(it->second);
}

intptr_t FakeSurface::send(Window& w, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Tested before the call, since the pointer itself gives no sign that its code is gone. The
    // message is dropped, answered with 0 and recorded as a fault.
    if (w.procUnloaded) {
        fault("message " + std::to_string(message) + " for " + name(w) + " would run a procedure of an unloaded library");
        return 0;
    }
    return w.proc ? w.proc(ref(w.id), message, wParam, lParam) : classProc(w, message, wParam, lParam);
}

// Marks the classes and windows whose procedure lies in the library loaded at base. dladdr can
// match a procedure only while its library is mapped, so the marks must be set before the mapping
// goes. Windows are checked apart from classes because sSetWindowProc may have given them a
// procedure from elsewhere. A mark once set survives later calls for other libraries.
void FakeSurface::libraryUnloaded(const void* base)
{
    const auto inLibrary = [base](PanelWindowProc proc) {
        Dl_info info{};
        return proc != nullptr && ::dladdr(reinterpret_cast<const void*>(proc), &info) != 0 && info.dli_fbase == base;
    };
    for (auto& [name, c] : classes_)
        c.unloaded = c.unloaded || inLibrary(c.proc);
    for (auto& [id, w] : windows_)
        w.procUnloaded = w.procUnloaded || inLibrary(w.proc);
}

intptr_t FakeSurface::classProc(Window& w, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (w.className == "BUTTON") {
        const int id = w.id;
        // A disabled button ignores the press, and so the release too, because that needs pressed
        // to be set. Painting right after each change lets an owner-drawn button appear pressed
        // and then released.
        if (message == kPanelMsgLButtonDown && w.enabled) {
            w.pressed = true;
            w.invalid = true;
            pump();
        } else if (message == kPanelMsgLButtonUp && w.pressed) {
            w.pressed = false;
            w.invalid = true;
            pump();
            // The paint has run the owner's code, so both windows are looked up anew before the
            // click is reported. The owner gets the command last, with the button already drawn as
            // released; it may destroy the button in answer, and nothing here touches the button
            // afterwards.
            Window* self = find(ref(id), "click");
            if (self && self->owner)
                if (Window* owner = find(ref(self->owner), "click"))
                    send(*owner, kPanelMsgCommand, kPanelNotifyClicked, reinterpret_cast<intptr_t>(ref(id)));
        }
        return 0;
    }
    if (w.className == "ComboBox")
        return 0;
    const auto it = classes_.find(w.className);
    // A window can have a live procedure of its own and still belong to a class whose library is
    // gone. send does not see that case, so it is caught here.
    if (it != classes_.end() && it->second.unloaded) {
        fault("message " + std::to_string(message) + " for " + name(w) +
              " would run the class procedure of an unloaded library");
        return 0;
    }
    return it == classes_.end() ? 0 : it->second.proc(ref(w.id), message, wParam, lParam);
}

bool FakeSurface::readIconFile(const std::string& path, Icon& icon)
{
    // The file is outside input: its sizes are checked against its length before its
    // pixels are read.
    constexpr std::size_t kMaxBytes = 1 << 20;
    std::vector<char> data;
    try {
        data = util::readRegularFile(path, kMaxBytes);
    } catch (const std::runtime_error&) {
        return false;
    }
    // The smallest file worth looking at has the 6-byte icon header and one 16-byte directory
    // entry. Of several images in a file only the first entry is used.
    if (data.size() < 6 + 16)
        return false;
    auto byte = [&](std::size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(data[at])); };
    auto u16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (u16(0) != 0 || u16(2) != 1 || u16(4) < 1)
        return false;
    const std::size_t size = u32(6 + 8);
    const std::size_t at = u32(6 + 12);
    // The start is tested first, so that data.size() - at cannot wrap below zero. At least 40
    // bytes of image then lie inside the file, which covers the header fields read next.
    if (at > data.size() || size > data.size() - at || size < 40)
        return false;
    const std::size_t header = u32(at);
    const auto width = static_cast<int32_t>(u32(at + 4));
    const auto doubled = static_cast<int32_t>(u32(at + 8));
    // Only uncompressed images with 32 bits per pixel are taken. The stored height counts the
    // colour rows and the mask rows together, so it must be even and is at most 512 for an image
    // of 256 rows.
    if (header < 40 || u16(at + 14) != 32 || u32(at + 16) != 0 || width < 1 || width > 256 || doubled < 2 ||
        doubled > 512 || doubled % 2 != 0)
        return false;
    const int32_t height = doubled / 2;
    const std::size_t rowBytes = std::size_t(width) * 4;
    // Compared by subtraction again, after header has been held against size. For 24x24 with a
    // header of 40 the image needs 40 + 24 * 96 = 2344 bytes; the mask behind the colours is not
    // required to be there.
    if (header > size || rowBytes * std::size_t(height) > size - header)
        return false;
    icon.fileWidth = width;
    icon.fileHeight = height;
    icon.argb.resize(std::size_t(width) * std::size_t(height));
    bool anyAlpha = false;
    for (int32_t y = 0; y < height; ++y) {
        // With those same numbers, row 0 of the result comes from the last stored row, at + 40 +
        // 23 * 96.
        const std::size_t row = at + header + std::size_t(height - 1 - y) * rowBytes; // bottom up
        for (int32_t x = 0; x < width; ++x) {
            // The bytes lie as blue, green, red, alpha; read with the lowest byte first they
            // already form an ARGB value and need no reordering.
            const uint32_t bgra = u32(row + std::size_t(x) * 4);
            const uint32_t alpha = bgra >> 24;
            anyAlpha = anyAlpha || alpha != 0;
            icon.argb[std::size_t(y) * std::size_t(width) + std::size_t(x)] = bgra;
        }
    }
    // Without any alpha the image is opaque (its mask, which we do not read, decides).
    if (!anyAlpha)
        for (uint32_t& p : icon.argb)
            p |= 0xFF000000u;
    return true;
}

void FakeSurface::resizePixels(Window& w)
{
    // A window larger than any screen keeps no pixels (and draws nothing).
    constexpr int32_t kLargest = 8192;
    // Old contents are dropped in every case, so a window resized to nothing, or beyond the limit,
    // has no pixels; plot and picture both test for that.
    w.pixels.clear();
    if (w.width > 0 && w.height > 0 && w.width <= kLargest && w.height <= kLargest)
        w.pixels.assign(std::size_t(w.width) * std::size_t(w.height), kButtonFace);
}

// Puts one pixel of a window, given in that window's own coordinates, onto the top-level pixels.
// It goes through position, bounds, clipping and blending, and drops the pixel quietly if any of
// them rules it out.
void FakeSurface::plot(int id, int32_t x, int32_t y, uint32_t argb)
{
    const auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    const Window& w = it->second;
    Window* top = &it->second;
    if (w.owner != 0) {
        const auto owner = windows_.find(w.owner);
        if (owner == windows_.end())
            return;
        // A child at 10,40 that draws at 1,1 ends up at 11,41 of its owner. Children have no size
        // test of their own here, so bounds are those of the owner.
        top = &owner->second;
        x += w.x;
        y += w.y;
    }
    if (x < 0 || y < 0 || x >= top->width || y >= top->height || top->pixels.empty())
        return;
    // A window that clips its children draws nothing under a shown one; a child that
    // clips its siblings nothing under a shown sibling.
    for (const auto& [otherId, other] : windows_) {
        if (otherId == id || !other.visible)
            continue;
        // For a top-level window the other window must be one of its children, for a child one
        // that shares its owner. Without the matching style bit a window draws over the other.
        // Stacking order is not considered.
        const bool clips = w.owner == 0 ? other.owner == id && (w.style & kPanelStyleClipChildren)
                                        : other.owner == w.owner && (w.style & kPanelStyleClipSiblings);
        if (clips && contains(coverage(other), x, y))
            return;
    }
    uint32_t& p = top->pixels[std::size_t(y) * std::size_t(top->width) + std::size_t(x)];
    const uint32_t a = argb >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t src = (argb >> shift) & 0xFF, dst = (p >> shift) & 0xFF;
        // Blends each colour by alpha, with 127 added to round to the nearest. White at alpha 128
        // over 240 gives (255 * 128 + 240 * 127 + 127) / 255 = 248. Alpha 255 replaces the pixel
        // and alpha 0 leaves it. The stored value has no alpha byte.
        out |= ((src * a + dst * (255 - a) + 127) / 255) << shift;
    }
    p = out;
}

// Gives the shown top-level window with the lowest id, or an empty picture if there is none or it
// keeps no pixels. Combo boxes are drawn onto the returned copy, so the window's own pixels stay
// as its paint left them. No paint is started here; run pump first if something is due.
FakeSurface::Picture FakeSurface::picture() const
{
    for (const auto& [id, w] : windows_) {
        if (w.owner != 0 || !w.visible)
            continue;
        if (w.pixels.empty())
            return {};
        Picture p{w.width, w.height, w.pixels};
        auto set = [&](int32_t x, int32_t y, uint32_t rgb) {
            if (x >= 0 && y >= 0 && x < p.width && y < p.height)
                p.pixels[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] = rgb;
        };
        for (const auto& [childId, c] : windows_) {
            if (c.owner != id || !c.visible || c.className != "ComboBox")
                continue;
            const PanelRect r = coverage(c);
            for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, p.height); ++y)
                for (int32_t x = std::max(r.left, 0); x < std::min(r.right, p.width); ++x)
                    set(x, y, y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1 ? kComboEdge
                                                                                                  : kComboFace);
            // The drop-down arrow, a small chevron at the right.
            const int32_t cx = r.right - 9, cy = (r.top + r.bottom) / 2 - 1;
            // The rows fall from cy at the ends to cy + 2 in the middle: for i from -3 to 3 they
            // are cy, cy + 1, three times cy + 2, cy + 1 and cy.
            for (int32_t i = -3; i <= 3; ++i)
                set(cx + i, cy + 2 - std::abs(i) * 2 / 3, kComboArrow);
        }
        return p;
    }
    return {};
}

// Drawing is allowed on just the one window being painted. During a draw-item message that is the
// button, although the owner's procedure does the drawing, so the owner must draw on the ref in
// the item and not on itself.
bool FakeSurface::drawing(PanelWindowRef window, const char* call)
{
    if (painting_ != 0 && painting_ == idOf(window))
        return true;
    fault(std::string(call) + " outside its window's paint");
    return false;
}

namespace {

// A window counts as shown if it and each owner up to the top level are visible. If an owner is no
// longer in the map, the walk ends and the answer is no.
bool shown(const std::map<int, FakeSurface::Window>& windows, int id)
{
    for (auto it = windows.find(id); it != windows.end(); it = windows.find(it->second.owner))
        if (!it->second.visible)
            return false;
        else if (it->second.owner == 0)
            return true;
    return false;
}

} // namespace

void FakeSurface::pump()
{
    if (painting_ != 0)
        return; // no paint inside a paint
    // A paint may mark windows again, so the search is repeated until nothing is due. The limit of
    // 8 rounds ends the loop for a window that marks itself in every paint; its flag then stays
    // set for the next pump.
    for (int round = 0; round < 8; ++round) {
        std::vector<int> due;
        for (auto& [id, w] : windows_)
            if (w.invalid && shown(windows_, id))
                due.push_back(id);
        if (due.empty())
            return;
        for (int id : due) {
            Window* w = find(ref(id), "paint");
            if (!w)
                continue;
            // Cleared before the paint, not after, so that a mark set during the paint is kept for
            // the next round.
            w->invalid = false;
            if (w->owner == 0) {
                painting_ = id;
                send(*w, kPanelMsgPaint, 0, 0);
                painting_ = 0;
            } else if (w->className == "BUTTON" && (w->style & kPanelStyleOwnerDraw)) {
                PanelDrawItem item{ref(id), w->pressed ? uint32_t(kPanelItemSelected) : 0u,
                                   PanelRect{0, 0, w->width, w->height}};
                Window* owner = find(ref(w->owner), "paint");
                if (!owner)
                    continue;
                painting_ = id;
                send(*owner, kPanelMsgDrawItem, 0, reinterpret_cast<intptr_t>(&item));
                painting_ = 0;
            }
        }
    }
}

// Plays a whole mouse click on the button with this text. If several have it, the last one made is
// taken, even when an earlier one is shown. True means the messages were sent, not that the owner
// got a command: a disabled button gives true as well.
bool FakeSurface::click(const std::string& buttonText)
{
    int id = 0;
    for (const auto& [wid, w] : windows_)
        if (w.className == "BUTTON" && w.text == buttonText)
            id = wid;
    if (id == 0 || !shown(windows_, id)) {
        record("click " + quoted(buttonText) + ": no such button shown");
        return false;
    }
    record("click " + quoted(buttonText));
    const uint32_t sequence[] = {kPanelMsgMouseMove, kPanelMsgMouseMove, kPanelMsgLButtonDown, kPanelMsgLButtonUp};
    for (uint32_t message : sequence) {
        // Looked up before each message, since the handler of the one before may have destroyed
        // the button. Each message is followed by a paint, so the log shows the drawing between
        // the steps.
        if (Window* w = find(ref(id), "click")) {
            send(*w, message, 0, packPoint(1, 1));
            pump();
        }
    }
    // The mouse moves off the button.
    if (trackingLeave_ && trackedWindow_ == id) {
        // Tracking ends before the message is delivered, so a request made by the leave handler
        // remains in force.
        trackingLeave_ = false;
        if (Window* w = find(ref(id), "click")) {
            send(*w, kPanelMsgMouseLeave, 0, 0);
            pump();
        }
    }
    return true;
}

// Chooses an entry as the user would, in the combo box with the lowest id. The selection is set
// before the owner is told, because the owner reads it back with sComboGetSelection. The owner's
// code may change windows_, which is harmless to the loop as the function returns without stepping
// on.
bool FakeSurface::selectComboEntry(int index)
{
    for (auto& [id, w] : windows_) {
        if (w.className != "ComboBox")
            continue;
        if (!shown(windows_, id) || index < 0 || index >= static_cast<int>(w.items.size())) {
            record("combo choose " + std::to_string(index) + ": not possible");
            return false;
        }
        w.selection = index;
        record("combo choose " + std::to_string(index) + " " + quoted(w.items[index]));
        const int comboId = id;
        if (Window* owner = find(ref(w.owner), "combo"))
            send(*owner, kPanelMsgCommand, kPanelNotifySelectionChanged, reinterpret_cast<intptr_t>(ref(comboId)));
        pump();
        return true;
    }
    record("combo choose " + std::to_string(index) + ": no combo box");
    return false;
}

// Sets the target and presses the mouse in the first shown top-level window. The window moves only
// if its procedure answers by passing a system move to sDefWindowProc; otherwise the drag is
// dropped and the window stays, but the result is still true.
bool FakeSurface::dragTo(int x, int y)
{
    for (auto& [id, w] : windows_) {
        if (w.owner != 0 || !w.visible)
            continue;
        record("drag " + name(w) + " to " + std::to_string(x) + "," + std::to_string(y));
        dragging_ = true;
        dragX_ = x, dragY_ = y;
        send(w, kPanelMsgLButtonDown, 0, packPoint(20, 5));
        dragging_ = false;
        pump();
        return true;
    }
    record("drag: no window shown");
    return false;
}

// Lists windows in order of their ids, hidden ones included. A child's position is relative to its
// owner, and a combo box is given with its full height, not just its field.
std::vector<std::string> FakeSurface::geometry() const
{
    std::vector<std::string> lines;
    for (const auto& [id, w] : windows_)
        lines.push_back(name(w) + " " + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
                        std::to_string(w.width) + "x" + std::to_string(w.height) +
                        (w.visible ? " shown" : " hidden"));
    return lines;
}

int FakeSurface::liveWindows() const { return static_cast<int>(windows_.size()); }

} // namespace hm::fake

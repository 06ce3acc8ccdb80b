/*
 * Builds the launcher window, its child controls and its pictures through the host's surface
 * suite, then turns the messages the host sends back into launches, layout changes and updates of
 * the panel's settings. The two static procedures look up the panel in the window's user data and
 * forward to wndProc or hoverWndProc. The buttons are owner-drawn: the parent window gets the draw
 * message, and drawItem picks a picture from configState, the hover flags and the pressed state. A
 * change of the hover flags or the layout therefore has to be followed by an invalidate. The
 * constructor makes the controls at provisional places; doFinishConstruction installs the button
 * procedure and applies the real layout, and showPanel makes the window visible.
 */
#include "panel/WindowsPanel.h"

#include "util/Assert.h"
#include "util/log/Severities.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

using namespace hm;

namespace {

// The class procedures are called by the host without a panel at hand; the table is the
// host's and stays valid while any panel holds the suite, and only a panel's windows
// receive these messages.
const PanelSurfaceSuite* gSurface = nullptr;

// Registering, creating and unregistering all go by this name, so a second panel in the process
// shares the class.
constexpr const char* kClassName = "ovWindow";
constexpr const char* kTitle = "Orvane Panel";
constexpr uint32_t kBackground = 0xD6D6D6;
// A button whose picture is missing: a plain face with a frame and its text.
constexpr uint32_t kPlainFace = 0xE8E8E8;
constexpr uint32_t kPlainPressedFace = 0xC4C4C4;
constexpr uint32_t kPlainText = 0x202020;

constexpr const char* kIntroText =
    "Behold! The Orvane Launcher!\n\nThis little panel allows you to launch Orvane with a single click. It'll also "
    "start you with a blank recipe, and can put the result in a new layer or Smart Object.\n\nYou can also click the "
    "arrow icon in the top-right of the Orvane Launcher to toggle mini-mode. We suggest setting up your layer output "
    "preference, then shrinking the panel to mini-size. Tuck it away under your Photoshop tools palette and you'll "
    "always be one click away from the warm, comforting arms of Orvane.\n\nCurious to learn more? Head to\n    "
    "https://www.hollowmere.example/support/orvane\nfor the latest.\n\nHave fun!";
constexpr const char* kReopenText =
    "If you'd like to show the Orvane Launcher again, head to File->Automate and click Orvane Panel.";

// The button's left edge is not stored, because resizeForConfig centres the button from the two
// widths.
struct Layout {
    int32_t width, height;
    int32_t buttonY, buttonWidth, buttonHeight;
};
constexpr Layout kLarge{132, 82, 16, 120, 29};
constexpr Layout kMini{37, 46, 10, 35, 33};

// Coordinates arrive packed as signed 16-bit halves. Going through int16_t keeps the sign, so a
// panel left of the origin with low word 0xFFF6 gives -10 and not 65526.
int16_t lowWord(intptr_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
// For lParam 0x0032FFF6 this gives 50, while lowWord gives -10.
int16_t highWord(intptr_t v) { return static_cast<int16_t>(static_cast<uint16_t>((v >> 16) & 0xFFFF)); }

// Call it only from inside a catch block: the bare throw raises the current exception again to
// find its type, and with no exception in flight it would end the process.
void logEscaped(const char* where)
{
    try {
        throw;
    } catch (const std::exception& e) {
        HM_LOG(PLUGIN_WARNING, where, ": ignoring exception ", e.what());
    } catch (...) {
        HM_LOG(PLUGIN_WARNING, where, ": ignoring unknown exception");
    }
}

} // namespace

WindowsPanel::WindowsPanel(SPBasicSuite* basic_)
    : BasePanel(basic_), surface_(basic_, kPanelSurfaceSuiteName, kPanelSurfaceSuiteVersion)
{
    const PanelSurfaceSuite& s = *surface_.procs;
    // ovWndProc and buttonWndProc dereference this pointer without a check, so it is set before
    // the class is registered and before a window can receive its first message.
    gSurface = &s;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::ctor ", logging::formatPointer(this));

    char titleBuffer[4096] = {};
    std::string title;
    if (s.GetStartupTitle) {
        const std::size_t n = s.GetStartupTitle(titleBuffer, sizeof titleBuffer);
        // The reported length is capped at 4095, so a title longer than the buffer is cut and the
        // read stays inside it.
        title.assign(titleBuffer, n < sizeof titleBuffer ? n : sizeof titleBuffer - 1);
    }
    HM_LOG(PLUGIN_INFO, "STARTUPINFO lpTitle is \"", title, "\"");
    // The result decides further down whether the combo box offers "Smart Object". If the suite
    // has no GetStartupTitle, the test runs on an empty title.
    isElements = isPhotoshopElements(title);
    loadSavedSettings();

    font = s.CreateFont(12, "Verdana", 1);

    // A second panel in the same host process finds the class registered: it reuses it.
    const int32_t registered = s.RegisterClass(kClassName, &WindowsPanel::ovWndProc);
    // A return from here on is a normal end of the constructor, so the destructor still runs. It
    // frees the font and skips the windows and icons, which are still null.
    if (registered != 0 && registered != kPanelClassExists) {
        HM_LOG(PLUGIN_WARNING, "failed to register class; last error was \"", s.GetLastError());
        s.MessageBox(nullptr, "Orvane panel failed to register custom class", "Error!", kPanelBoxWarning);
        return;
    }

    hostWindow = static_cast<PanelWindowRef>(hostMainWindow());
    // A stored position is outside input: one from another screen layout, or a made-up
    // one, must not put the panel out of reach.
    PanelRect host{0, 0, 0, 0};
    // Without a host window the rectangle stays empty, and keepPositionOnHost is given a host size
    // of 0 by 0.
    if (hostWindow)
        s.GetClientRect(hostWindow, &host);
    // 130 by 80 is the size the window is created with just below; resizeForConfig later makes it
    // 132 by 82 or 37 by 46.
    keepPositionOnHost(host.right - host.left, host.bottom - host.top, 130, 80);
    // The visible style is left out on purpose of order: the window stays hidden until showPanel,
    // while its children carry the style and appear with it. Messages sent during this call come
    // before the user data is set, so ovWndProc gives them default processing.
    window = s.CreateWindow(kClassName, kTitle,
                            kPanelStyleToolWindow | kPanelStylePopup | kPanelStyleClipSiblings | kPanelStyleClipChildren,
                            xpos, ypos, 130, 80, hostWindow);
    if (!window) {
        s.MessageBox(nullptr, "Orvane panel failed to create window", "Error!", kPanelBoxWarning);
        return;
    }
    // From here on ovWndProc reaches this object, so messages caused by creating the children
    // already go through wndProc, while some of the control members are still null.
    s.SetUserData(window, this);

    topLargeIcon = loadIcon("mini-panel-large-top.ico", 132, 11);
    topSmallIcon = loadIcon("mini-panel-small-top.ico", 37, 11);
    topBar = s.CreateWindow("BUTTON", "",
                            kPanelStyleVisible | kPanelStyleClipSiblings | kPanelStyleClipChildren | kPanelStyleNotify |
                                kPanelStyleIcon | kPanelStyleOwnerDraw,
                            0, 0, 132, 10, window);
    // A disabled child takes no mouse input. On Windows it goes to the parent instead, so pressing
    // the strip drags the panel like its background does.
    s.EnableWindow(topBar, 0);

    miniNormalIcon = loadIcon("mini-panel-button-normal.ico", 35, 35);
    miniClickIcon = loadIcon("mini-panel-button-click.ico", 35, 35, true);
    largeNormalIcon = loadIcon("orvane-button-full-normal.ico", 120, 29);
    largeClickIcon = loadIcon("orvane-button-full-click.ico", 120, 29, true);
    // The position and size are provisional; resizeForConfig sets both for the chosen layout.
    mainButton = s.CreateWindow("BUTTON", "Orvane",
                                kPanelStyleVisible | kPanelStyleNotify | kPanelStyleIcon | kPanelStyleOwnerDraw, 89, 30,
                                35, 35, window);
    s.EnableWindow(mainButton, 1);
    // buttonWndProc finds the panel through the button's own user data, so each button that gets
    // that procedure needs this call as well as the window.
    s.SetUserData(mainButton, this);

    comboBox = s.CreateWindow("ComboBox", "", kPanelStyleVisible | kPanelStyleDropDownList | kPanelStyleHasStrings, 6,
                              53, 120, 30, window);
    // layerOption is an index into this list, so the order of the entries matters and its meaning
    // depends on isElements: 0 is "Smart Object" in the full list and "New Layer" in the short
    // one.
    if (!isElements)
        s.ComboAddString(comboBox, "Smart Object");
    s.ComboAddString(comboBox, "New Layer");
    s.ComboAddString(comboBox, "Same Layer");
    s.ComboSetSelection(comboBox, layerOption);
    s.SetFont(comboBox, font, 1);

    arrowsIcon = loadIcon("mini-panel-expand-arrows.ico", 8, 6);
    arrowsHoverIcon = loadIcon("mini-panel-expand-arrows-hover.ico", 8, 6);
    arrowsLeftIcon = loadIcon("mini-panel-expand-arrows-left.ico", 8, 6);
    arrowsLeftHoverIcon = loadIcon("mini-panel-expand-arrows-hover-left.ico", 8, 6);
    layoutButton = s.CreateWindow("BUTTON", "o", kPanelStyleVisible | kPanelStyleOwnerDraw, 130, 2, 8, 6, window);
    s.SetUserData(layoutButton, this);

    closeIcon = loadIcon("x-button.ico", 5, 6);
    closeHoverIcon = loadIcon("x-button-hover.ico", 5, 6);
    closeButton = s.CreateWindow("BUTTON", "x", kPanelStyleVisible | kPanelStyleOwnerDraw, 2, 2, 5, 6, window);
    s.SetUserData(closeButton, this);

    layoutHover = false;
    closeHover = false;
    // Set last, after every control has been asked for; the early returns above leave it unset,
    // and doFinishConstruction and the click handlers assert it.
    constructed_ = true;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::ctor ", logging::formatPointer(this), " done");
}

WindowsPanel::~WindowsPanel()
{
    const PanelSurfaceSuite& s = *surface_.procs;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::dtor ", logging::formatPointer(this));
    // A window the host fails to destroy still gets messages: they find no panel.
    for (PanelWindowRef w : {mainButton, layoutButton, closeButton, window})
        if (w)
            s.SetUserData(w, nullptr);
    // Null when the constructor returned early. Otherwise the user data is already cleared, so
    // messages sent during the destruction no longer reach this half-destroyed object.
    if (window) {
        // The child controls go with their window.
        const int32_t ok = s.DestroyWindow(window);
        HM_LOG(PLUGIN_INFO, "WindowsPanel::dtor ", logging::formatPointer(this), " (done) success=", ok,
               " err=", s.GetLastError());
    }
    // The class outlives the library in the host's process: left registered, a panel of
    // the library loaded again would get this one's freed procedure.  While another
    // panel's window stands the class stays, and that panel unregisters it.
    if (s.UnregisterClass && !s.UnregisterClass(kClassName))
        HM_LOG(PLUGIN_INFO, "WindowsPanel::dtor class kept, err=", s.GetLastError());
    // The pictures go after the window, since drawItem uses them for as long as the buttons can be
    // drawn. Those that failed to load are null and skipped.
    for (PanelIconRef icon : {closeHoverIcon, closeIcon, arrowsLeftHoverIcon, arrowsLeftIcon, arrowsHoverIcon,
                              arrowsIcon, largeClickIcon, largeNormalIcon, miniClickIcon, miniNormalIcon, topSmallIcon,
                              topLargeIcon})
        if (icon)
            s.DestroyIcon(icon);
    // The combo box was given this font, so it is deleted only after the window and its children.
    if (font)
        s.DeleteFont(font);
}

// Joins the assets directory and the file name and has the suite read the picture at the given
// size. The caller keeps the returned icon in a member, which the destructor destroys; null is a
// valid result that drawItem has to cope with.
PanelIconRef WindowsPanel::loadIcon(const char* file, int32_t width, int32_t height, bool transparent) const
{
    const std::string path = PathHelper::narrow(paths.assetsDir) + "/" + file;
    PanelIconRef icon = surface_.procs->LoadIconFile(path.c_str(), width, height, transparent ? 1 : 0);
    if (!icon) {
        // A broken installation: the button is drawn without its picture.
        HM_LOG(PLUGIN_WARNING, "WindowsPanel: cannot read the picture \"", path, "\"");
        std::cerr << "Orvane Panel: cannot read the picture \"" << path
                  << "\"; its button is drawn without it (installing Orvane again restores it)" << std::endl;
    }
    return icon;
}

void WindowsPanel::showLaunchError(const std::string& text)
{
    surface_.procs->MessageBox(window, text.c_str(), kTitle, kPanelBoxWarning);
}

void WindowsPanel::doFinishConstruction()
{
    const PanelSurfaceSuite& s = *surface_.procs;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::doFinishConstruction");
    // These three are the children whose user data holds the panel. The top bar and the combo box
    // keep their class's procedure.
    for (PanelWindowRef button : {mainButton, layoutButton, closeButton})
        s.SetWindowProc(button, &WindowsPanel::buttonWndProc);
    HM_ASSERT(constructed_);
    // The first real layout: it replaces the provisional positions with those for the current
    // configState.
    resizeForConfig(configState);
    HM_LOG(PLUGIN_INFO, "WindowsPanel::doFinishConstruction (done)");
}

void WindowsPanel::showPanel()
{
    const PanelSurfaceSuite& s = *surface_.procs;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::showPanel ", logging::formatPointer(window));
    // Follows the last request to show or hide the panel; hidePanel clears it.
    startOnStartup = true;
    s.ShowWindow(window, 1);
    s.UpdateWindow(window);
    // The introduction comes after the window is shown, so the panel is visible behind it. The
    // flag is cleared once the box has returned.
    if (firstOpen) {
        s.MessageBox(window, kIntroText, kTitle, kPanelBoxWarning);
        firstOpen = false;
    }
    HM_LOG(PLUGIN_INFO, "WindowsPanel::showPanel (done)");
}

void WindowsPanel::hidePanel()
{
    const PanelSurfaceSuite& s = *surface_.procs;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::hidePanel ", logging::formatPointer(window));
    startOnStartup = false;
    s.ShowWindow(window, 0);
    s.UpdateWindow(window);
    HM_LOG(PLUGIN_INFO, "WindowsPanel::hidePanel (done)");
}

// Moves and sizes the controls for one layout but leaves configState alone; the caller keeps that
// in step, as configButtonClicked does.
void WindowsPanel::resizeForConfig(bool large)
{
    const PanelSurfaceSuite& s = *surface_.procs;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::resizeForConfig");
    const Layout& l = large ? kLarge : kMini;
    s.ShowWindow(comboBox, large ? 1 : 0);
    // Centred in the panel: (132 - 120) / 2 puts the large button at x 6, and (37 - 35) / 2 puts
    // the mini one at x 1.
    s.SetWindowPos(mainButton, (l.width - l.buttonWidth) / 2, l.buttonY, l.buttonWidth, l.buttonHeight,
                   kPanelPosAsync);
    // The zeros are not a position: kPanelPosNoMove leaves the panel where the user put it. The
    // two calls below likewise pass zero sizes with kPanelPosNoSize.
    s.SetWindowPos(window, 0, 0, l.width, l.height, kPanelPosNoMove | kPanelPosAsync);
    // The button is 8 wide, so it ends 3 pixels before the panel's right edge in both layouts: at
    // x 121 of 132 and at x 26 of 37.
    s.SetWindowPos(layoutButton, l.width - 11, 3, 0, 0, kPanelPosNoSize | kPanelPosAsync);
    s.SetWindowPos(closeButton, 4, 3, 0, 0, kPanelPosNoSize | kPanelPosAsync);
    // The window clips its children, so repainting it does not cover the main button, whose
    // picture also changes with the layout.
    s.InvalidateRect(mainButton, nullptr, 1);
    s.InvalidateRect(window, nullptr, 1);
    HM_LOG(PLUGIN_INFO, "WindowsPanel::resizeForConfig (done)");
}

void WindowsPanel::configButtonClicked()
{
    HM_LOG(PLUGIN_INFO, "WindowsPanel::configButtonClicked");
    const bool s = configState;
    HM_ASSERT(constructed_);
    // configState changes only after the resize has returned, so an error thrown by it keeps the
    // old value. The new value then selects the pictures when the buttons are redrawn.
    resizeForConfig(!s);
    configState = !s;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::configButtonClicked (done)");
}

void WindowsPanel::closeButtonClicked()
{
    HM_LOG(PLUGIN_INFO, "WindowsPanel::closeButtonClicked");
    // The hint on how to get the panel back is given before it disappears, and only on the first
    // close of a panel whose firstClose is still set.
    if (firstClose) {
        surface_.procs->MessageBox(nullptr, kReopenText, kTitle, kPanelBoxWarning);
        firstClose = false;
    }
    HM_ASSERT(constructed_);
    // Closing only hides: the window and its controls stay, so showPanel can bring them back.
    hidePanel();
    HM_LOG(PLUGIN_INFO, "WindowsPanel::closeButtonClicked (done)");
}

void WindowsPanel::layerComboBoxClicked()
{
    const PanelSurfaceSuite& s = *surface_.procs;
    HM_LOG(PLUGIN_INFO, "WindowsPanel::layerComboBoxClicked");
    const int32_t selection = s.ComboGetSelection(comboBox);
    // An index outside the list, such as the negative value Windows reports for no selection,
    // leaves the previous option in force.
    if (selection >= 0 && selection < layerOptionCount())
        layerOption = selection;
    // The combo box holds the keyboard focus after a choice; handing it back lets the next keys go
    // to the host.
    if (hostWindow)
        s.SetFocus(hostWindow);
    HM_LOG(PLUGIN_INFO, "WindowsPanel::layerComboBoxClicked (done)");
}

intptr_t WindowsPanel::ovWndProc(PanelWindowRef window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::ovWndProc ", message);
    const PanelSurfaceSuite& s = *gSurface;
    intptr_t result = 0;
    // Null before the constructor has stored the panel and after the destructor has cleared it;
    // such messages get default processing.
    auto* panel = static_cast<WindowsPanel*>(s.GetUserData(window));
    try {
        result = panel ? panel->wndProc(window, message, wParam, lParam) : s.DefWindowProc(window, message, wParam, lParam);
    } catch (...) {
        logEscaped("WindowsPanel::ovWndProc");
        result = s.DefWindowProc(window, message, wParam, lParam);
    }
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::ovWndProc ", message, " return ", result);
    return result;
}

intptr_t WindowsPanel::buttonWndProc(PanelWindowRef button, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::buttonWndProc ", message);
    const PanelSurfaceSuite& s = *gSurface;
    intptr_t result = 0;
    auto* panel = static_cast<WindowsPanel*>(s.GetUserData(button));
    try {
        result = panel ? panel->hoverWndProc(button, message, wParam, lParam)
                       : s.DefWindowProc(button, message, wParam, lParam);
    } catch (...) {
        // The fallback here is the button class's own procedure, which a button needs to go on
        // behaving as one, and not the general default that ovWndProc uses.
        logEscaped("WindowsPanel::buttonWndProc");
        result = s.CallClassProc(button, message, wParam, lParam);
    }
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::buttonWndProc ", message, " returns ", result);
    return result;
}

intptr_t WindowsPanel::hoverWndProc(PanelWindowRef button, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const PanelSurfaceSuite& s = *surface_.procs;
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::hoverWndProc ", message);
    // The main button has no hover picture, so it gets no flag and its messages pass straight to
    // the class procedure.
    bool* hover = button == layoutButton ? &layoutHover : button == closeButton ? &closeHover : nullptr;
    // Only the first move after entering gets in here. It asks for a leave message, which on
    // Windows is delivered once per request; the leave branch clears the flag so that the next
    // entry asks again.
    if (hover && message == kPanelMsgMouseMove && !*hover) {
        s.TrackMouseLeave(button, 1);
        *hover = true;
        s.InvalidateRect(button, nullptr, 1);
    } else if (hover && message == kPanelMsgMouseLeave) {
        *hover = false;
        s.InvalidateRect(button, nullptr, 1);
    }
    // Runs for hover messages too: the button's class must see each message, or presses and clicks
    // would stop working.
    const intptr_t result = s.CallClassProc(button, message, wParam, lParam);
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::hoverWndProc ", message, " returns ", result);
    return result;
}

void WindowsPanel::paint(PanelWindowRef w)
{
    const PanelSurfaceSuite& s = *surface_.procs;
    PanelRect r{};
    s.GetClientRect(w, &r);
    s.FillRect(w, &r, kBackground);
    // Left, bottom and right edge inside the rectangle; no line along the top.
    const int32_t right = r.right - 1;
    // The right and bottom of a rectangle lie just outside it, so a client area of 132 by 82 has
    // its edges drawn at x 131 and y 81.
    const int32_t bottom = r.bottom - 1;
    s.DrawLine(w, r.left, r.top, r.left, bottom);
    s.DrawLine(w, r.left, bottom, right, bottom);
    s.DrawLine(w, right, bottom, right, r.top);
}

void WindowsPanel::drawItem(const PanelDrawItem& item)
{
    const PanelSurfaceSuite& s = *surface_.procs;
    const int32_t x = item.rect.left;
    const int32_t y = item.rect.top;
    const bool selected = item.state & kPanelItemSelected;
    if (item.item == mainButton) {
        // Two choices make the picture: the layout gives large or mini, and the pressed state
        // gives click or normal.
        PanelIconRef icon = configState ? (selected ? largeClickIcon : largeNormalIcon)
                                        : (selected ? miniClickIcon : miniNormalIcon);
        if (!icon)
            drawPlainButton(item, selected);
        else if (configState)
            s.DrawIcon(item.item, icon, x, y, 120, 29);
        else
            s.DrawIcon(item.item, icon, x, y, 0, 0);
    } else if (item.item == closeButton) {
        // The two small buttons react to hovering and not to being pressed; the flag is kept by
        // hoverWndProc, which invalidates the button on each change.
        PanelIconRef icon = closeHover ? closeHoverIcon : closeIcon;
        if (icon) {
            s.DrawIcon(item.item, icon, x, y, 0, 0);
        } else {
            // A cross over the whole button.
            const PanelRect& r = item.rect;
            // On a button of 5 by 6 the strokes run from (0,0) to (4,5) and from (4,0) to (0,5).
            s.DrawLine(item.item, r.left, r.top, r.right - 1, r.bottom - 1);
            s.DrawLine(item.item, r.right - 1, r.top, r.left, r.bottom - 1);
        }
    } else if (item.item == layoutButton) {
        // In the large layout the arrows point left, since a click will shrink the panel.
        PanelIconRef icon = configState ? (layoutHover ? arrowsLeftHoverIcon : arrowsLeftIcon)
                                        : (layoutHover ? arrowsHoverIcon : arrowsIcon);
        if (icon)
            s.DrawIcon(item.item, icon, x, y, 0, 0);
        else
            drawArrow(item, configState);
    } else if (item.item == topBar) {
        // Only a strip to hold: nothing to find without its picture.
        s.DrawIcon(item.item, configState ? topLargeIcon : topSmallIcon, x, y, 0, 0);
    }
}

void WindowsPanel::drawPlainButton(const PanelDrawItem& item, bool pressed)
{
    const PanelSurfaceSuite& s = *surface_.procs;
    const PanelRect& r = item.rect;
    // With no picture to swap, the darker face is what shows the press.
    s.FillRect(item.item, &r, pressed ? kPlainPressedFace : kPlainFace);
    const int32_t right = r.right - 1;
    const int32_t bottom = r.bottom - 1;
    s.DrawLine(item.item, r.left, r.top, right, r.top);
    s.DrawLine(item.item, right, bottom, r.left, bottom);
    // The mini button spans the panel, whose own edges close its frame and leave the
    // text all of the width.
    if (configState) {
        s.DrawLine(item.item, right, r.top, right, bottom);
        s.DrawLine(item.item, r.left, bottom, r.left, r.top);
    }
    s.DrawText(item.item, &r, "Orvane", font, kPlainText);
}

void WindowsPanel::drawArrow(const PanelDrawItem& item, bool left)
{
    // A triangle pointing the way the button moves the panel's right edge: left to make
    // it small, right to make it large again.
    const PanelSurfaceSuite& s = *surface_.procs;
    const PanelRect& r = item.rect;
    // The row count 2 * half + 1 is odd, so the triangle has a single tip row. A button 6 high
    // gives half 2 and five rows of lengths 1, 2, 3, 2, 1, with the last pixel row left empty.
    const int32_t half = (r.bottom - r.top - 1) / 2;
    for (int32_t row = 0; row <= 2 * half; ++row) {
        const int32_t length = 1 + half - std::abs(row - half);
        // The right-pointing form starts each row at left + 2. The left-pointing one ends each row
        // at left + 5 when half is 2, so rows start at 4, 3, 2, 3, 4 and the tip is on the left.
        const int32_t x0 = left ? r.left + 2 + half + 1 - length : r.left + 2;
        const PanelRect line{x0, r.top + row, x0 + length, r.top + row + 1};
        s.FillRect(item.item, &line, kPlainText);
    }
}

// A case that breaks still passes the message to DefWindowProc at the end; one that returns has
// replaced the default processing.
intptr_t WindowsPanel::wndProc(PanelWindowRef w, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const PanelSurfaceSuite& s = *surface_.procs;
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::wndProc ", message);
    switch (message) {
    case kPanelMsgMove:
        // Each move updates the position, with negative values kept, so xpos and ypos hold the
        // place the user last dragged the panel to.
        xpos = lowWord(lParam);
        ypos = highWord(lParam);
        break;
    case kPanelMsgPaint:
        // Leaves by break so that the default processing follows; on Windows that validates the
        // window, which keeps the paint message from coming again and again.
        paint(w);
        break;
    case kPanelMsgDrawItem: {
        const auto* item = reinterpret_cast<const PanelDrawItem*>(lParam);
        // Draw requests from other controls, such as the combo box, fall through to the default.
        // Returning 1 reports the item as drawn.
        if (item && (item->item == mainButton || item->item == closeButton || item->item == layoutButton ||
                     item->item == topBar)) {
            drawItem(*item);
            return 1;
        }
        break;
    }
    case kPanelMsgCommand: {
        const auto control = reinterpret_cast<PanelWindowRef>(lParam);
        // Both the kind of notice and the sending control must match, so a click notice from the
        // combo box, for example, starts nothing.
        if (wParam == kPanelNotifySelectionChanged && control == comboBox)
            layerComboBoxClicked();
        else if (wParam == kPanelNotifyClicked && control == mainButton)
            suspendHistoryAndGo();
        else if (wParam == kPanelNotifyClicked && control == layoutButton)
            configButtonClicked();
        else if (wParam == kPanelNotifyClicked && control == closeButton)
            closeButtonClicked();
        break;
    }
    // Reached for presses on the bare background or the disabled strip, since the enabled controls
    // take their own. The press is handed on as a system move command, and the resulting moves
    // come back as kPanelMsgMove.
    case kPanelMsgLButtonDown: {
        HM_LOG(PLUGIN_DEBUG, "WindowsPanel::wndProc call DefWindowProc SYSCOMMAND");
        // The user drags the whole panel by its background.
        const intptr_t result = s.DefWindowProc(w, kPanelMsgSysCommand, kPanelSysMove, lParam);
        HM_LOG(PLUGIN_DEBUG, "WindowsPanel::wndProc returns ", result);
        return result;
    }
    default:
        break;
    }
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::wndProc call-through DefWindowProc");
    const intptr_t result = s.DefWindowProc(w, message, wParam, lParam);
    HM_LOG(PLUGIN_DEBUG, "WindowsPanel::wndProc return ", result);
    return result;
}

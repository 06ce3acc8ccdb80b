#pragma once
// The concrete panel: a small borderless tool window owned by the host's main window,
// with the launch button, the layer option's combo box, a button that toggles the large
// and the mini layout, and a close button.  It reaches the window system only through
// the host's panel surface suite: it paints with the surface's drawing calls and learns
// of clicks, moves and hovering through the messages the host sends its window
// procedures.  Host main thread only.

#include "panel/BasePanel.h"
#include "plugin/hostapi/PanelSurfaceSuite.h"

#include <cstdint>
#include <string>

class WindowsPanel : public BasePanel {
public:
    // A window that cannot be made leaves the panel unconstructed (after a message box);
    // finishConstruction then throws.  A missing surface suite throws hm::PSWrapperError.
    explicit WindowsPanel(SPBasicSuite* basic);
    ~WindowsPanel() override;

    void showPanel() override;
    void hidePanel() override;
    void resizeForConfig(bool large) override;
    void doFinishConstruction() override;
    void showLaunchError(const std::string& text) override;

    void configButtonClicked();
    void closeButtonClicked();
    void layerComboBoxClicked();

    // The window class's procedure and the one installed on the three buttons.  They
    // never let an error out into the host: it is logged and the message gets the
    // default processing.
    static intptr_t ovWndProc(PanelWindowRef window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    static intptr_t buttonWndProc(PanelWindowRef button, uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t wndProc(PanelWindowRef window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t hoverWndProc(PanelWindowRef button, uint32_t message, uintptr_t wParam, intptr_t lParam);

private:
    PanelIconRef loadIcon(const char* file, int32_t width, int32_t height, bool transparent = false) const;
    // A picture that cannot be read is logged and left null; its button is then drawn
    // without it, so that it can still be found and used.
    void drawItem(const PanelDrawItem& item);
    void drawPlainButton(const PanelDrawItem& item, bool pressed);
    void drawArrow(const PanelDrawItem& item, bool left);
    void paint(PanelWindowRef window);

    hm::HostSuite<PanelSurfaceSuite> surface_;
    PanelFontRef font = nullptr;
    PanelWindowRef hostWindow = nullptr;
    PanelWindowRef window = nullptr;
    PanelWindowRef topBar = nullptr;
    PanelIconRef topLargeIcon = nullptr;
    PanelIconRef topSmallIcon = nullptr;
    PanelWindowRef mainButton = nullptr;
    PanelIconRef miniNormalIcon = nullptr;
    PanelIconRef miniClickIcon = nullptr;
    PanelIconRef largeNormalIcon = nullptr;
    PanelIconRef largeClickIcon = nullptr;
    PanelWindowRef comboBox = nullptr;
    PanelWindowRef layoutButton = nullptr;
    PanelIconRef arrowsIcon = nullptr;
    PanelIconRef arrowsHoverIcon = nullptr;
    PanelIconRef arrowsLeftIcon = nullptr;
    PanelIconRef arrowsLeftHoverIcon = nullptr;
    bool layoutHover = false;
    PanelWindowRef closeButton = nullptr;
    PanelIconRef closeIcon = nullptr;
    PanelIconRef closeHoverIcon = nullptr;
    bool closeHover = false;
};

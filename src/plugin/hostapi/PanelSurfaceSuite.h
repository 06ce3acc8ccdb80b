#ifndef HM_HOSTAPI_PANELSURFACESUITE_H
#define HM_HOSTAPI_PANELSURFACESUITE_H
/* The window system as the host hands it to an automation plug-in: top-level windows
 * and their child controls, icons and a font, drawing inside paint messages, message
 * boxes and the start-up title of the host process.  Acquired through the basic suite
 * like any other suite.
 *
 * Every entry runs on the host's main thread, and every message reaches a window
 * procedure on that thread, synchronously inside the host's own event handling.
 *
 * Windows are made from a class: a class registered here (its procedure receives the
 * messages of every window made from it) or one of the two control classes "BUTTON"
 * and "ComboBox", whose windows are children of the window given as owner and whose
 * notifications arrive at that window as kPanelMsgCommand.  A window's procedure may be
 * replaced; CallClassProc hands a message to the procedure of its class.
 *
 * Drawing entries draw only while the host delivers kPanelMsgPaint (on that window) or
 * kPanelMsgDrawItem (on the item's window); at other times they draw nothing. */

#include "plugin/hostapi/HostTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPanelSurfaceSuiteName "Hollowmere Panel Surface Suite"
#define kPanelSurfaceSuiteVersion 2

/* The host's windows are HostWindow values, the UI hooks' main window among them. */
typedef HostWindow PanelWindowRef;
typedef struct PanelIconOpaque* PanelIconRef;
typedef struct PanelFontOpaque* PanelFontRef;

typedef intptr_t (*PanelWindowProc)(PanelWindowRef window, uint32_t message, uintptr_t wParam, intptr_t lParam);

typedef struct PanelRect {
    int32_t left, top, right, bottom;
} PanelRect;

/* Messages.  kPanelMsgMove: lParam holds the new client position, x in the low 16 bits and
 * y in the next 16 (each signed).  kPanelMsgDrawItem: lParam points to a PanelDrawItem.
 * kPanelMsgCommand: wParam is the notification code, lParam the control (PanelWindowRef).
 * kPanelMsgLButtonDown, kPanelMsgMouseMove: lParam holds the mouse position as for
 * kPanelMsgMove.  kPanelMsgMouseLeave arrives once per TrackMouseLeave request.
 * kPanelMsgSysCommand with kPanelSysMove in wParam, handed to DefWindowProc, lets the
 * user drag the window; the host moves it and sends kPanelMsgMove. */
enum {
    kPanelMsgCreate = 1,
    kPanelMsgDestroy = 2,
    kPanelMsgMove = 3,
    kPanelMsgPaint = 4,
    kPanelMsgDrawItem = 5,
    kPanelMsgCommand = 6,
    kPanelMsgSysCommand = 7,
    kPanelMsgMouseMove = 8,
    kPanelMsgLButtonDown = 9,
    kPanelMsgLButtonUp = 10,
    kPanelMsgMouseLeave = 11
};

enum { kPanelSysMove = 0xF011 };

/* Notification codes of kPanelMsgCommand. */
enum { kPanelNotifyClicked = 0, kPanelNotifySelectionChanged = 1 };

/* PanelDrawItem.state */
enum { kPanelItemSelected = 1 };

typedef struct PanelDrawItem {
    PanelWindowRef item;
    uint32_t state;
    PanelRect rect; /* in the item's client coordinates */
} PanelDrawItem;

/* Window styles. */
enum {
    kPanelStyleVisible = 1u << 0,
    kPanelStylePopup = 1u << 1,
    kPanelStyleToolWindow = 1u << 2,
    kPanelStyleClipSiblings = 1u << 3,
    kPanelStyleClipChildren = 1u << 4,
    kPanelStyleNotify = 1u << 5,
    kPanelStyleIcon = 1u << 6,
    kPanelStyleOwnerDraw = 1u << 7,
    kPanelStyleDropDownList = 1u << 8,
    kPanelStyleHasStrings = 1u << 9
};

/* SetWindowPos flags. */
enum { kPanelPosNoMove = 1u << 0, kPanelPosNoSize = 1u << 1, kPanelPosAsync = 1u << 2 };

/* MessageBox flags. */
enum { kPanelBoxWarning = 1u << 0 };

/* RegisterClass results. */
enum { kPanelClassExists = 1 };

typedef struct PanelSurfaceSuite {
    /* 0, kPanelClassExists (the procedure is not replaced), or another nonzero failure. */
    int32_t (*RegisterClass)(const char* className, PanelWindowProc proc);
    /* The failure code of the last entry that failed; 0 when none did. */
    int32_t (*GetLastError)(void);

    /* Null on failure.  Position and size in the owner's client coordinates for controls,
     * in screen coordinates for top-level windows. */
    PanelWindowRef (*CreateWindow)(const char* className, const char* text, uint32_t style, int32_t x, int32_t y,
                                   int32_t width, int32_t height, PanelWindowRef owner);
    /* Destroys the window and its child controls; nonzero on success. */
    int32_t (*DestroyWindow)(PanelWindowRef window);
    void (*SetUserData)(PanelWindowRef window, void* data);
    void* (*GetUserData)(PanelWindowRef window);
    /* Returns the procedure it replaces. */
    PanelWindowProc (*SetWindowProc)(PanelWindowRef window, PanelWindowProc proc);
    intptr_t (*CallClassProc)(PanelWindowRef window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t (*DefWindowProc)(PanelWindowRef window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    void (*ShowWindow)(PanelWindowRef window, int32_t show);
    void (*UpdateWindow)(PanelWindowRef window);
    void (*EnableWindow)(PanelWindowRef window, int32_t enable);
    void (*SetWindowPos)(PanelWindowRef window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
    void (*GetClientRect)(PanelWindowRef window, PanelRect* rect);
    void (*InvalidateRect)(PanelWindowRef window, const PanelRect* rect, int32_t erase); /* null: all */
    void (*SetFocus)(PanelWindowRef window);
    /* Asks for one kPanelMsgMouseLeave when the mouse leaves the window. */
    void (*TrackMouseLeave)(PanelWindowRef window, uint32_t hoverTime);

    void (*ComboAddString)(PanelWindowRef combo, const char* text);
    void (*ComboSetSelection)(PanelWindowRef combo, int32_t index);
    int32_t (*ComboGetSelection)(PanelWindowRef combo); /* -1: none */

    /* Null when the file is missing or no icon. */
    PanelIconRef (*LoadIconFile)(const char* path, int32_t width, int32_t height, int32_t transparent);
    void (*DestroyIcon)(PanelIconRef icon);
    PanelFontRef (*CreateFont)(int32_t height, const char* face, int32_t antialiased);
    void (*DeleteFont)(PanelFontRef font);
    void (*SetFont)(PanelWindowRef window, PanelFontRef font, int32_t redraw);

    void (*FillRect)(PanelWindowRef window, const PanelRect* rect, uint32_t rgb); /* 0xRRGGBB */
    /* A line with the default pen; the end point is not drawn. */
    void (*DrawLine)(PanelWindowRef window, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    /* A width or height of 0 draws at the icon's own size; a null icon draws nothing. */
    void (*DrawIcon)(PanelWindowRef window, PanelIconRef icon, int32_t x, int32_t y, int32_t width, int32_t height);

    /* One line of text in the font (null: the system's) and colour, centred in rect;
     * what does not fit is cut off. */
    void (*DrawText)(PanelWindowRef window, const PanelRect* rect, const char* text, PanelFontRef font, uint32_t rgb);

    /* Modal; owner may be null. */
    int32_t (*MessageBox)(PanelWindowRef owner, const char* text, const char* caption, uint32_t flags);

    /* The title the host process was started with (the path of its program): its length
     * in bytes; at most size - 1 bytes and a zero are copied into buffer. */
    size_t (*GetStartupTitle)(char* buffer, size_t size);

    /* Nonzero on success; fails while a window of the class stands.  A class stays
     * registered, with its procedure, until it is unregistered: also after the host has
     * unloaded the library that procedure is in. */
    int32_t (*UnregisterClass)(const char* className);
} PanelSurfaceSuite;

#ifdef __cplusplus
}
#endif

#endif

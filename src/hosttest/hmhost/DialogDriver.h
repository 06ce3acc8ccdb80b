#pragma once
// The user of a filter call, outside the plug-in: a Qt pre-routine, run whenever the
// plug-in builds its application object, starts a 20 ms timer that answers the
// windows as a user would.  Offscreen unless the caller chose a platform.
//
//   accept   the editor's okClicked once it is shown, also under a box of its own
//   cancel   Escape in the shown editor, once no box is open
//   throw    an error thrown from the timer's handler while the editor is shown
//   cancel-render-after MS: the render window's Cancel MS after it appeared
//
// The about box is always closed with Escape; a message box (Qt's or the product's) is
// closed after the windows' answers of the same tick, its text written to standard
// error ("hmhost: message box \"TEXT\"").

#include <string>

namespace hm::hmhost {

struct DialogPlan {
    enum class Editor { None, Accept, Cancel, Throw };
    Editor editor = Editor::None;
    int cancelRenderAfterMs = -1;
};

// "none", "accept", "cancel" or "throw"; anything else throws UsageError.
DialogPlan::Editor editorAnswer(const std::string& text);

// Once per process, before the plug-in is first called.
void installDialogDriver(const DialogPlan& plan);
// For the next application object on: the render window's Cancel after ms.
void setCancelRenderAfter(int ms);

} // namespace hm::hmhost

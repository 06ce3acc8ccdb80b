#pragma once
// The user of a filter call, outside the plug-in: a Qt pre-routine, run whenever the
// plug-in builds its application object, starts a 20 ms timer that answers the
// windows as a user would.  Offscreen unless the caller chose a platform or there is a
// display (DISPLAY set, as under xvfb-run).
//
//   none     nobody is there: an editor shown all the same (the parameters selector
//            sent by hand) is cancelled as with cancel, and standard error says so
//   accept   the editor's okClicked once it is shown, also under a box of its own
//   accept with a knob edit (--knob NAME=VALUE): once no box is open over the editor,
//            the first knob row shown as NAME is opened for editing as a double
//            click on its value would, VALUE typed over its field and Return pressed,
//            each a tick of its own; then Finish ("hmhost: knob \"NAME\" not possible"
//            on standard error when no such row or field is there)
//   cancel   Escape in the shown editor, once no box is open
//   throw    an error thrown from the timer's handler while the editor is shown
//   cancel-render-after MS: the render window's Cancel MS after it appeared
//   afterVersionCheck: the editor is answered only once its version check reported
//   editorShot (--editor-png FILE): before its answer, the shown editor is left alone
//            for a second (its library fills), then its window grabbed into FILE and its
//            size written to standard error ("hmhost: editor WxH on a screen of WxH")
//
// The about box runs the about steps in order, one per tick, then Escape if it is still
// open:
//   logging, back, done   a click on "Logging", "Back" or "Done"
//   browse:DIR            a click on "Browse...", whose folder chooser then gets DIR
//                         (nothing after the colon: the chooser is cancelled)
//   set:KEY=VALUE         VALUE typed over the field of KEY (log.level.default, ...)
//   escape                the Escape key
// A step whose control is not there to use is skipped ("hmhost: about step \"S\" not
// possible" on standard error).  A file dialog no step waits for is cancelled.  A
// message box (Qt's or the product's) is closed after the windows' answers of the same
// tick, its text written to standard error ("hmhost: message box \"TEXT\"").

#include <string>
#include <vector>

namespace hm::hmhost {

struct DialogPlan {
    enum class Editor { None, Accept, Cancel, Throw };
    Editor editor = Editor::None;
    int cancelRenderAfterMs = -1;
    bool afterVersionCheck = false;
    // The knob row's shown name and the text typed as its value; no edit when empty.
    std::string knobName;
    std::string knobValue;
    std::string editorShot;
    std::vector<std::string> aboutSteps;
};

// "none", "accept", "cancel" or "throw"; anything else throws UsageError.
DialogPlan::Editor editorAnswer(const std::string& text);
// The comma-separated about steps; an unknown step throws UsageError.
std::vector<std::string> aboutSteps(const std::string& text);

// Once per process, before the plug-in is first called.
void installDialogDriver(const DialogPlan& plan);
// For the next application object on: the render window's Cancel after ms.
void setCancelRenderAfter(int ms);

} // namespace hm::hmhost

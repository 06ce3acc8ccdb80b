#pragma once
// The standalone editor: one image file named on the command line is decoded, edited in
// the main window and, when the user accepts, rendered at full size under the progress
// window and written back over the same file.
//
// The run has two event loops: one over the main window, one over the render window.
// The file is replaced only when the user accepted, the render finished (a Cancel, a
// close of the progress dialog or a failure writes nothing) and the writer completed
// the new file; the writer is chosen and the file checked as the writer will check it
// before the render starts, so a file that cannot be saved costs no render.
//
// The command line is "orvane FILE" or "orvane -- FILE"; FILE is the editor's even when
// it reads like a Qt option.  A file size limit fails the write with its reason.
//
// Exit codes of standaloneMain: 0 after a normal run (accepted and written, cancelled,
// or render cancelled), 1 for a usage error ("usage: <program> filename"), an error
// that ended the run ("caught <what>", a broken image as "caught image <path>:
// <reason>") and a file that cannot be saved ("Cannot save <file>: <reason>. Nothing
// was changed."), each line on the standard error stream and, when there is a
// display, in a message box through the dialog layer as well.
//
// A test seam, inert unless HM_TEST_ACTIONS is set: blank-separated words that drive
// the run from outside (README, developer notes).
//   recipe=FILE            the recipe text the editor starts with is FILE's
//   accept-after-preview   Finish once the first preview is painted
//   cancel                 Cancel once the first preview is painted
//   cancel-render          accept, then Cancel in the progress dialog at once
//   kill-while-writing     accept, then the process kills itself with SIGKILL after
//                          the first bytes of the new file are written
//   finish-when=FILE       once the first preview is painted, "waiting for FILE" goes to
//                          standard error and Finish is given as soon as FILE exists
//   hold-notices           a notice stays open, its loop turning, until the editor has
//                          closed; its text goes to standard error ("notice: TEXT")
//
// Threads: GUI thread only; decoding and rendering run on the engine's workers.

#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/ReturnCode.h"
#include "tincture/Engine.h"
#include "tincture/FailedStyletFile.h"
#include "tincture/ImagePtr.h"
#include "util/PathHelper.h"
#include "util/RegularFile.h"

#include <QSharedPointer>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEvent;

namespace hm {

class MainWindow;
class PixelPool;

class OrvaneStandalone : public OrvaneApp {
    Q_OBJECT

public:
    // The object, engine and stylets loaded; with a file argument that file is decoded
    // and the main window shown.  A file that does not decode throws the decoder's
    // error (after telling the user in a box when there is a display), and no window
    // is left.
    static QSharedPointer<OrvaneStandalone> create(int& argc, char** argv);

    // Builds the engine over the shared stylet folder, then the user's; keeps the one
    // argument (after an optional "--") as the initial file name.  Qt sees no
    // argument but the program's name.
    OrvaneStandalone(int& argc, char** argv);
    // The main window first, then the engine (stopped), the image and the pool.
    ~OrvaneStandalone() override;

    // Only the first call has an effect: decodes the file and shows the main window.
    void loadFile(const std::string& path);

    bool event(QEvent* event) override;

    EnginePtr engine() const { return engine_; }
    ImagePtr inputImage() const { return inputImage_; }
    std::string recipeText() const { return recipeText_; }
    // The file to write: empty while the user has not accepted.
    std::string outputFileName() const;
    ReturnCode resultCode() const noexcept { return resultCode_; }
    MainWindow* mainWindow() const noexcept { return mainWindow_.get(); }
    const std::string& initialFileName() const noexcept { return initialFileName_; }
    // The file that was opened as it was just before it was read; none when it could
    // not be stamped (then no file is written over).
    const std::optional<util::FileStamp>& openedFile() const noexcept { return openedFile_; }
    // The stylet files the engine could not load, shared folder first.
    const std::vector<FailedStyletFile>& failedStyletFiles() const noexcept { return failedStylets_; }

    // Font and OrvaneStyle of the editor as the application's (create does it before
    // the window is built); returns the name of the style it replaced.
    static QString installEditorLook();
    static void restoreStyle(const QString& name);
    // The style that create replaced: the render window is drawn in it.
    const QString& platformStyle() const noexcept { return platformStyle_; }

private:
    // loadFile's window over the picture just read, shown.
    void showWindow(const std::string& path);

    ReturnCode resultCode_ = RC_CANCELLED;
    std::string recipeText_;
    std::string initialFileName_;
    std::string currentFileName_;
    std::optional<util::FileStamp> openedFile_;
    PathHelper paths_;
    boost::shared_ptr<PixelPool> pixelPool_;
    EnginePtr engine_;
    ImagePtr inputImage_;
    std::unique_ptr<MainWindow> mainWindow_;
    int loadCount_ = 0;
    std::vector<FailedStyletFile> failedStylets_;
    QString platformStyle_;
};

// The whole run after the usage check: the main window's loop, then, when accepted,
// the check of the output, the render window's loop and the write.  Returns the exit
// code; errors that end the run throw.
int runStandalone(int& argc, char** argv);

// The program: logging set up, the usage check, runStandalone inside a catch-all.
int standaloneMain(int argc, char** argv);

// True when the windows reach a screen a person looks at (not the offscreen or minimal
// platform): only then are errors also shown in a box.
bool hasDisplay();

} // namespace hm

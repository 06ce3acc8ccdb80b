#pragma once
// The full-size render of an accepted recipe, without the editor: builds the recipe's
// graph over the input image (FullSizeRender's job, rendering straight into the
// creator's output image), submits it as one engine job with a SilentGlue, and shows a
// progress dialog with a Cancel button while it runs.
//
// Every way out goes through one close: the job's done report, its cancelled report
// (a failure, or a job the engine refused), the Cancel button, a close of the dialog
// through its window frame (which is Cancel), or a close of this window.  The close
// refuses new jobs, cancels the engine's work, waits (turning the event loop, without
// user input) until the engine is idle and every report has been delivered, closes
// the dialog, detaches the watcher and then emits finished(), on which the creator's
// event loop ends.  A second close does nothing.
//
// The result code (the creator's, read once finished() came): 0 while nothing went
// wrong, -128 cancelled (also a job refused or ended without an error), -108 out of
// memory, -50 any other failure.  renderFinished() is true only when the job's done
// report came, no cancel was asked for and the engine was idle at the close: only
// then does the output hold the whole render and may be handed on.
//
// With a write set (setWrite), a finished render is not the end: the dialog stays up
// and paints, saying that the picture is being written, while the write runs on a
// thread of its own; Cancel, Escape and a frame close do nothing then (a write stopped
// halfway would gain nothing: the file is replaced only once the new one is complete).
// finished() comes once the write has returned; writeFailure() holds what it threw.
//
// After the close the engine keeps refusing new jobs; the creator switches it back.
// Threads: GUI thread only; the render runs on the engine's workers and reports
// through queued signals, the write on its own thread.

#include "orvane/gui/qt/ReturnCode.h"
#include "orvane/gui/qt/TaskWatcher.h"
#include "tincture/Engine.h"
#include "tincture/ImagePtr.h"
#include "tincture/RecipePackage.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/fj/Submission.h"

#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace hm {

namespace util {
class HMProgressBar;
}

class SilentWindow : public QWidget {
    Q_OBJECT
public:
    // Builds and submits the job and shows the dialog; *result becomes 0.  A recipe
    // whose graph cannot be built throws, and then nothing is left behind.
    SilentWindow(EnginePtr engine, ReturnCode* result, const ImagePtr& input, const ImagePtr& output,
                 const RecipePackagePtr& recipe);
    // A window destroyed before its close first stops its job and waits for it.
    ~SilentWindow() override;

    // From the glue: the job, the progress timer started and the dialog shown, centred
    // on the primary screen.
    void setTask(const GraphRunnerTaskPtr& task);
    // From the glue's start step.
    void startQuerying();
    // From the glue's done (false) and cancel (true) steps, before they close the
    // window: stops the timer and, for a cancel, sets the result code.
    void stopQuerying(bool cancelled);

    bool renderFinished() const noexcept { return renderFinished_; }
    // What the failed render threw (for -108 and -50), for the user; empty otherwise.
    const std::string& renderFailure() const noexcept { return renderFailure_; }
    // The write of a finished render; before the render ends.
    void setWrite(std::function<void()> write) { write_ = std::move(write); }
    // What the write threw; null when it returned (or never ran).
    std::exception_ptr writeFailure() const { return writeFailure_; }
    util::HMProgressBar* dialog() const noexcept { return dialog_.get(); }

signals:
    // The close is complete: the engine is idle, the watcher detached, the result code
    // final.  Queued, so the slot that closed returns first.
    void finished();

public slots:
    void cancelInProgressClicked();
    void engineTaskStarted(QObject* glue);
    void engineTaskDone(QObject* glue);
    void engineTaskCancelled(QObject* glue);
    void engineQueueEmptied();
    void livenessWatchdog();
    void timerFired();
    void cancelTask();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A close of the dialog through its frame is a Cancel.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Turns the event loop (no user input) while count() is not 0; the watchdog and the
    // queue-emptied report cut each wait short.
    template <class Count>
    void yieldWhile(const char* what, const char* unit, Count count);
    // The dialog says so and the write starts on its thread.
    void startWrite();
    // From the write's thread, queued: the thread joined, the close completed.
    void writeEnded();
    // The dialog closed, the close complete, finished() queued.
    void finishClose();

    std::unique_ptr<util::HMProgressBar> dialog_;
    util::fj::SubmissionPtr submission_;
    EnginePtr engine_;
    ReturnCode* result_;
    TaskWatcherPtr watcher_;
    GraphRunnerTaskPtr task_;
    QTimer progressTimer_;

    bool cancelRequested_ = false;  // Cancel, a frame close, or a close before the job ended
    bool endReported_ = false;      // the glue's done or cancel step ran
    bool doneReported_ = false;     // ... and it was done
    bool closing_ = false;
    bool closed_ = false;
    bool closingDialog_ = false;
    bool renderFinished_ = false;
    std::string renderFailure_;
    std::function<void()> write_;
    std::thread writer_;
    std::exception_ptr writeFailure_;
};

} // namespace hm

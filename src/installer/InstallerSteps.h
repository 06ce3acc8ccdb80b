#pragma once
// The installer's step machine: download the packages, apply them, set up the helpers,
// link the product into the host editor and the photo manager, finish.  The window ticks
// it from a single-shot timer; each tick runs one step and says whether to tick again.
// The downloader and the applier run threads of their own: a tick only polls them and
// joins one whose work has finished.
//
// The steps meet the workers and the window through the small interfaces below, so that
// tests drive them with fakes.  The step numbers are logged and place each step on the
// progress bar (0 to 800, a hundred units a step).
//
// GUI thread only.

#include "updater/impl/ProgressStatus.h"

#include <memory>
#include <string>

namespace hm {

struct PathHelper;

class InstallerSteps {
public:
    enum Step {
        Idle = 0,
        SetupDownloader = 1,
        WaitForDownloader = 3,
        StartUpdating = 4,
        WaitForUpdater = 5,
        SetupHelpers = 6,
        InstallToPhotoshop = 7,
        InstallToLightroom = 8,
        Finish = 9
    };

    using Progress = ProgressStatus;

    // The downloader as the steps use it; destroying it stops and joins its thread.
    class DownloadWorker {
    public:
        virtual ~DownloadWorker() = default;
        virtual void spawn(const PathHelper& paths) = 0;
        virtual Progress status() const = 0;
        virtual bool finished() const = 0;
        // Joins the thread; rethrows the error that ended it.
        virtual void wait() = 0;
        // While held, no further package download starts.
        virtual void hold(bool held) = 0;
        // Ends the run soon without waiting for it; finished() tells when it has.
        virtual void stop() = 0;
    };

    // The applier and the installation's smaller steps; destroying it joins its thread.
    class ApplyWorker {
    public:
        virtual ~ApplyWorker() = default;
        virtual void cleanupOldInstallations(const PathHelper& paths) = 0;
        virtual void startUpdatingEverything(const PathHelper& paths) = 0;
        virtual Progress status() const = 0;
        virtual bool finished() const = 0;
        virtual void wait() = 0;
        // While held no further package starts; once stopped none does, and the run ends
        // with its status (total, packages reached, "cancelled").
        virtual void hold(bool held) = 0;
        virtual void stop() = 0;
        // The packages recorded installed so far (a row marked FAILED is none).
        virtual int installedCount() const = 0;
        virtual void setupHelpers(const PathHelper& paths) = 0;
        virtual void installToPhotoshop(const PathHelper& paths) = 0;
        virtual void installToLightroom(const PathHelper& paths) = 0;
    };

    // The download server (installer.ini): host[:port], a path prefix (empty or "/..."),
    // the file of trusted certificate authorities (empty: the system's).
    struct Server {
        std::string host;
        std::string pathPrefix;
        std::string caFile;
    };

    class Workers {
    public:
        virtual ~Workers() = default;
        virtual std::unique_ptr<DownloadWorker> makeDownloader(const Server& server, int verbosity) = 0;
        virtual std::unique_ptr<ApplyWorker> makeUpdater(int verbosity) = 0;
    };

    // What the steps show.
    class View {
    public:
        virtual ~View() = default;
        // The downloader started: the progress window appears (range 0 to 800), the
        // window hides.
        virtual void showProgress() = 0;
        virtual void setProgress(int value) = 0;
        // What the progress window says is under way: "Downloading Files", "Installing
        // Files", "Linking into Photoshop", "Linking into Lightroom".
        virtual void setHeadline(const std::string& text) = 0;
        // Everything is installed: the progress window goes and the window closes.
        virtual void finish() = 0;
        // A step failed: the window shows the text, the progress window goes.
        virtual void showFailure(const std::string& text) = 0;
    };

    // paths must outlive the steps (the worker threads read it).
    InstallerSteps(Workers& workers, View& view, const PathHelper& paths, Server server, int verbosity);
    // Releases the applier, then the downloader, each joining its thread.
    ~InstallerSteps();
    InstallerSteps(const InstallerSteps&) = delete;
    InstallerSteps& operator=(const InstallerSteps&) = delete;

    // Before start.
    void setVerbosity(int verbosity) noexcept { verbosity_ = verbosity; }
    // Clears a failure and sets the first step.
    void start();
    // Runs the current step.  True when the timer should fire again; false after Finish,
    // after a failure (the failure is then shown, both workers released and the step
    // Idle) and while Idle.
    bool tick();
    // The user asked to cancel and the question is open: no further package starts
    // until resume (the one under way goes on).
    void pause();
    void resume();
    // A confirmed cancel, first half: the downloader is told to stop, or the applier to
    // start no further package (each once).  True once cancel() has nothing left to wait
    // for (the transfer or the package under way is done); the window polls this rather
    // than wait in cancel().
    bool stopForCancel();
    // A confirmed cancel: counts as a failure; no further step or package runs.  The
    // workers are stopped and joined (the package under way is finished first), and the
    // result is the sentence that tells the user what was finished and what was not.
    std::string cancel();

    Step step() const noexcept { return step_; }
    bool failed() const noexcept { return failed_; }
    const std::string& errorText() const noexcept { return errorText_; }

private:
    void runStep();
    void updateProgress(const Progress& p);
    void done() { updateProgress({1, 1, "done"}); }
    void note(const std::string& text, int minVerbosity) const;

    Workers& workers_;
    View& view_;
    const PathHelper& paths_;
    Server server_;
    int verbosity_;
    Step step_ = Idle;
    bool failed_ = false;
    bool stopAsked_ = false;  // stopForCancel told the current worker to stop
    std::string errorText_;
    std::string applying_;     // the applier's last status text: the package under way
    std::string linkFailure_;  // the Photoshop link step's, told after the Lightroom step
    std::unique_ptr<DownloadWorker> downloader_;
    std::unique_ptr<ApplyWorker> updater_;
};

} // namespace hm

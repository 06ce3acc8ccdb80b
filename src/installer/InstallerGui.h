#pragma once
// The installer window.  It drives the installation (InstallerSteps) from a single-shot
// timer, one step a tick, 500 ms after the last tick ended.  While the steps run the
// window is hidden and the progress window shows how far they got; a failed step brings
// the window back with the error's text and a Close button, and then closes without a
// question.  Closing the window before the end, or closing the progress window or
// pressing its Cancel button, asks whether to cancel; no step and no further package
// starts while the question is open (the package under way goes on).  Yes stops the
// workers, tells what was installed once the package under way is finished (the windows
// stay responsive meanwhile, the progress window saying so) and ends with exit code 1;
// No lets it go on.
//
// installer.ini in hmAppDir gives the download server: installer.server (host[:port]),
// installer.pathprefix (empty or "/...") and installer.cafile (the trusted certificate
// authorities), also as server, pathprefix and cafile in an [installer] section.
//
// GUI thread only.

#include "installer/InstallerSteps.h"
#include "util/PathHelper.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace hm {

namespace util {
class HMProgressBar;
}

class InstallerGui : public QWidget, private InstallerSteps::View {
    Q_OBJECT
public:
    static constexpr int kWidth = 686;
    static constexpr int kHeight = 239;
    // installer.server when installer.ini names none (the build's HM_INSTALLER_SERVER).
    static constexpr const char* kDefaultServer = HM_INSTALLER_SERVER;

    // Reads installer.ini and starts the installation; a file that is there but cannot be
    // read (no regular file, larger than 1 MiB, unreadable, rejected by the option parser,
    // without an [installer] section or naming an empty server or a certificate file that
    // cannot be read) starts nothing and shows the failure page saying so.  workers must outlive the
    // window.
    explicit InstallerGui(InstallerSteps::Workers& workers);
    // Stops and joins the workers, then deletes the progress window.
    ~InstallerGui() override;

    void setVerbosity(int verbosity);
    // Time between ticks (500 ms); tests shorten it.
    void setTickInterval(int ms) { timer_.setInterval(ms); }
    // 1 once a step failed, installer.ini could not be read or the user confirmed
    // cancelling, else 0.
    int exitCode() const { return steps_->failed() || cancelled_ || !settingsError_.empty() ? 1 : 0; }
    InstallerSteps::Step step() const { return steps_->step(); }
    util::HMProgressBar* progressWindow() const { return progress_; }
    const InstallerSteps::Server& server() const { return server_; }

signals:
    void showingProgressBar(QWidget* progress);
    void hidingProgressBar(QWidget* progress);
    void closing();

public slots:
    void doDownloadVersion();
    void cancelButtonClicked();
    void finishClicked();
    void progressTimerFired();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The progress window's own close goes to the cancel question.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads installer.ini into server_: the sentence telling what is wrong with it, or ""
    // (also when it is absent: the built-in server).
    std::string readInstallerIni();
    void hideProgress();
    // The rest of a confirmed cancel, once the applier has stopped: tells what was done.
    void finishCancel();

    void showProgress() override;
    void setProgress(int value) override;
    void setHeadline(const std::string& text) override;
    void finish() override;
    void showFailure(const std::string& text) override;

    PathHelper paths_;
    InstallerSteps::Server server_;
    int verbosity_ = 2;
    QStackedWidget* pages_;
    QWidget* failurePage_;  // the error's text and the Close button
    QLabel* message_;
    QPushButton* closeButton_;
    util::HMProgressBar* progress_;
    QTimer timer_;
    std::unique_ptr<InstallerSteps> steps_;
    bool asking_ = false;           // the cancel question is open
    bool closingProgress_ = false;  // our own close of the progress window
    bool cancelled_ = false;        // the user confirmed cancelling
    bool cancelling_ = false;       // confirmed, waiting for the package under way
    std::string settingsError_;     // installer.ini could not be read: nothing runs
};

// Moves the widget to the middle of the primary screen.
void centreOnScreen(QWidget* widget);

} // namespace hm

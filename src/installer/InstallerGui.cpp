/*
 * Runs an installation on the GUI thread by polling: a single-shot timer calls progressTimerFired,
 * which moves the steps on by one tick and rearms the timer while there is more to do. The steps
 * report back through the View methods, which switch between the progress window and the failure
 * page. Closing either window and pressing Cancel meet in closeEvent, and the flags asking_,
 * cancelling_ and cancelled_ tell the timer and the event filter how far a cancel has got.
 */
#include "installer/InstallerGui.h"

#include "updater/impl/QuotedPath.h"
#include "util/escapeControlChars.h"
#include "util/log/Severities.h"
#include "util/RegularFile.h"
#include "util/readWholeFile.h"
#include "util/qt/ClientVersion.h"
#include "util/qt/DialogLayer.h"
#include "util/qt/HMProgressBar.h"

#include <boost/program_options.hpp>

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace hm {

namespace po = boost::program_options;

namespace {

// The scale of setProgress: a value of 400 fills half the bar.
constexpr int kProgressMaximum = 800;
constexpr std::size_t kMaxIniBytes = std::size_t(1) << 20;

} // namespace

// Uses the widget's present size, so it must be sized before the call. On a 1920 x 1080 screen a
// 686 x 239 window goes to (617, 420). Without a screen the widget stays where it is.
void centreOnScreen(QWidget* widget) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect g = screen->geometry();
    widget->move((g.width() - widget->width()) / 2, (g.height() - widget->height()) / 2);
}

InstallerGui::InstallerGui(InstallerSteps::Workers& workers)
    : pages_(new QStackedWidget(this)), failurePage_(new QWidget), message_(new QLabel),
      closeButton_(new QPushButton(QStringLiteral("Close"))), progress_(new util::HMProgressBar) {
    // Comes before the steps are made, because it fills server_, which is passed to them.
    settingsError_ = readInstallerIni();
    if (!settingsError_.empty())
        HM_LOG(UTIL_WARNING, settingsError_);
    steps_ = std::make_unique<InstallerSteps>(workers, static_cast<InstallerSteps::View&>(*this), paths_, server_,
                                              verbosity_);
    setFixedSize(kWidth, kHeight);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QVBoxLayout;
    outer->addLayout(inner);
    inner->addWidget(pages_);
    pages_->setObjectName(QStringLiteral("WidgetStack"));
    message_->setObjectName(QStringLiteral("MessagePage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setMargin(20);
    closeButton_->setObjectName(QStringLiteral("CloseButton"));
    closeButton_->setFont(QFont(QStringLiteral("Verdana"), 10));
    auto* failure = new QVBoxLayout(failurePage_);
    failure->addWidget(message_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(100);
    buttons->addWidget(closeButton_);
    failure->addLayout(buttons);
    pages_->addWidget(failurePage_);
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    progress_->setObjectName(QStringLiteral("ProgressBar"));
    // Lets eventFilter see the close of the progress window, which is a separate top-level window
    // without a parent.
    progress_->installEventFilter(this);

    connect(progress_->cancelButton, &QPushButton::clicked, this, &InstallerGui::cancelButtonClicked);
    timer_.setSingleShot(true);
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &InstallerGui::progressTimerFired);
    setWindowFlags(Qt::Dialog);
    setWindowTitle(QStringLiteral("Orvane Installer \u00B7 v") + QString::fromLatin1(clientVersion));
    // Without its settings the installer would ask a server nobody chose.
    if (settingsError_.empty())
        doDownloadVersion();
    else
        showFailure(settingsError_);
}

// The order matters: the steps report to this object as their View, and those calls use progress_,
// so the steps have to be gone before the progress window is deleted. That window has no parent to
// delete it.
InstallerGui::~InstallerGui() {
    timer_.stop();
    steps_.reset();
    delete progress_;
}

// The constructor has already handed the default of 2 to the steps and may have started them, so a
// later value must be passed on as well as stored.
void InstallerGui::setVerbosity(int verbosity) {
    verbosity_ = verbosity;
    steps_->setVerbosity(verbosity);
}

std::string InstallerGui::readInstallerIni() {
    po::options_description keys;
    keys.add_options()
        ("installer.server", po::value<std::string>(&server_.host)->default_value(kDefaultServer))
        ("installer.pathprefix", po::value<std::string>(&server_.pathPrefix)->default_value(""))
        ("installer.cafile", po::value<std::string>(&server_.caFile)->default_value(""));
    po::variables_map vm;
    const std::filesystem::path ini = PathHelper::toPath(paths_.hmAppDir) / "installer.ini";
    const std::string file = "The installer's settings file " + quotedPath(ini);
    // Only an absent file means the built-in server: with any other the installer would
    // ask a server, and trust certificates, that nobody chose.
    std::optional<std::istringstream> in;
    try {
        // A byte order mark left in place would become part of the first line and spoil the
        // section header or key there.
        in.emplace(std::string(util::withoutByteOrderMark(util::readWholeFile(ini.string(), kMaxIniBytes))));
    } catch (const std::system_error& e) {
        // These two codes mean that nothing exists at the path. They leave "in" empty, which
        // selects the defaults below. This handler must stand before the one for
        // std::runtime_error, the base class of std::system_error.
        if (e.code() != std::errc::no_such_file_or_directory && e.code() != std::errc::not_a_directory)
            return file + " cannot be read: " + e.code().message() +
                   ". Make it a file this user may read, or remove it to use the built-in server, then run the "
                   "installer again.";
    } catch (const util::FileTooLarge&) {
        return file + " is larger than " + std::to_string(kMaxIniBytes >> 20) +
               " MiB, which no settings file is. Correct or remove it, then run the installer again.";
    } catch (const std::runtime_error& e) {
        return file + " cannot be read: " + util::escapeEveryControlChar(e.what()) +
               ". Correct or remove it, then run the installer again.";
    }
    try {
        // Storing even nothing fills in the defaults.
        if (in) {
            // The parser joins section and key, so "server" under [installer] arrives as
            // installer.server, the same option as the dotted spelling. The last argument lets
            // unknown keys through instead of throwing.
            const po::parsed_options parsed = po::parse_config_file(*in, keys, true);
            // Unknown keys come back marked as unregistered. A file with no known key at all, an
            // empty file included, is turned down here rather than quietly given the defaults.
            const bool named = std::any_of(parsed.options.begin(), parsed.options.end(),
                                           [](const po::option& o) { return !o.unregistered; });
            if (!named)
                return file + " holds no [installer] section, so it names no server to download from. Add one with "
                              "server, pathprefix and cafile, or remove the file to use the built-in server, then run "
                              "the installer again.";
            po::store(parsed, vm);
        } else {
            po::store(po::parsed_options(&keys), vm);
        }
        // The values reach server_ at this call, not when they are stored, so the checks on host
        // and caFile have to follow it.
        po::notify(vm);
    } catch (const po::error& e) {
        return file + " cannot be read: " + util::escapeEveryControlChar(e.what()) +
               ". Correct or remove that line, then run the installer again.";
    }
    if (server_.host.empty())
        return file + " names no server (installer.server is empty). Name one, or remove the line to use the "
                      "built-in server, then run the installer again.";
    if (!server_.caFile.empty()) {
        try {
            util::checkRegularFile(server_.caFile);
        } catch (const std::system_error& e) {
            // substr(4) drops the leading "The ", so that the text reads "that the installer's
            // settings file ..." in mid-sentence.
            return "The certificate file " + quotedPath(server_.caFile) + " that the " + file.substr(4) +
                   " names (installer.cafile) cannot be read: " + e.code().message() +
                   ". Correct installer.cafile or that file, then run the installer again.";
        }
    }
    return {};
}

// The first tick comes one interval after the steps have started, not at once.
void InstallerGui::doDownloadVersion() {
    hide();
    steps_->start();
    timer_.start();
}

void InstallerGui::progressTimerFired() {
    // A confirmed cancel waits here, not in the steps, for the package under way.
    if (cancelling_) {
        // Polls until the work under way has stopped. Each false answer rearms the timer, so the
        // event loop keeps running in between.
        if (!steps_->stopForCancel()) {
            timer_.start();
            return;
        }
        // Clears cancelling_ before the close below; were it still set, closeEvent could ignore
        // that close.
        finishCancel();
        close();
        return;
    }
    // No step runs while the user is asked whether to cancel.
    if (asking_) {
        timer_.start();
        return;
    }
    message_->clear();
    // A false answer leaves the timer unarmed, which ends the ticking.
    if (steps_->tick())
        timer_.start();
}

void InstallerGui::cancelButtonClicked() {
    HM_LOG(UTIL_NOTICE, "cancelButtonClicked");
    if (verbosity_ > 0)
        qWarning("cancelButtonClicked");
    close();
}

void InstallerGui::finishClicked() {
    HM_LOG(UTIL_NOTICE, "finishClicked");
    if (verbosity_ > 0)
        qWarning("finishClicked");
    close();
}

void InstallerGui::closeEvent(QCloseEvent* event) {
    HM_LOG(UTIL_NOTICE, "closeEvent");
    if (verbosity_ > 0)
        qWarning("closeEvent %d", static_cast<int>(steps_->step()));
    // After a failure there is nothing left to cancel.
    if (steps_->step() != InstallerSteps::Finish && !steps_->failed() && settingsError_.empty()) {
        // A further close request while the question is open, or while a confirmed cancel is
        // waiting, is dropped, so the question is not asked twice.
        if (asking_ || cancelling_) {
            event->ignore();
            return;
        }
        HM_LOG(UTIL_NOTICE, "are you sure you want to cancel");
        // Set before the question opens, since timer ticks and more close requests can arrive
        // while it is up.
        asking_ = true;
        // Nothing new starts once the user has asked, whatever the answer will be.
        steps_->pause();
        const int yes = util::DialogLayer::current().question(
            QStringLiteral("Are you sure you want to cancel?\n\nYou'll need to run this before you can use Orvane"));
        asking_ = false;
        qWarning("cancel? %d", yes);
        if (!yes) {
            // Undoes the pause made before the question; without it the installation would stand
            // still after a No.
            steps_->resume();
            event->ignore();
            return;
        }
        // From here on exitCode answers 1, even if the package under way still completes.
        cancelled_ = true;
        if (!steps_->stopForCancel()) {
            // The window stays responsive while the package under way is finished (or
            // the download under way stops).
            cancelling_ = true;
            progress_->cancelButton->setEnabled(false);
            setHeadline(steps_->step() == InstallerSteps::WaitForDownloader
                            ? "Cancelling: stopping the download under way"
                            : "Cancelling: finishing the package under way");
            // The close is refused for now. progressTimerFired takes over, and closes the window
            // once the work has stopped.
            timer_.start();
            event->ignore();
            return;
        }
        finishCancel();
    }
    event->accept();
    emit closing();
}

void InstallerGui::finishCancel() {
    cancelling_ = false;
    // Stopped before the message opens, so that no tick runs while the user reads it.
    timer_.stop();
    hideProgress();
    const std::string told = steps_->cancel();
    util::DialogLayer::current().information(QString::fromStdString(told));
}

bool InstallerGui::eventFilter(QObject* watched, QEvent* event) {
    if (watched == progress_ && event->type() == QEvent::Close && !closingProgress_) {
        // This runs the whole cancel question before it returns, so the flags read below already
        // hold its outcome. After No, cancelled_ is false and the progress window stays; after Yes
        // with work still under way, cancelling_ is true and it stays as well; after a completed
        // cancel it may close.
        cancelButtonClicked();
        // Our own close of it, made while this one is under way, does nothing: this
        // close then carries the cancel out.
        event->setAccepted(cancelled_ && !cancelling_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void InstallerGui::hideProgress() {
    emit hidingProgressBar(progress_);
    // Marks the close as our own, so that eventFilter lets it through instead of asking the user.
    closingProgress_ = true;
    progress_->close();
    closingProgress_ = false;
}

void InstallerGui::showProgress() {
    centreOnScreen(progress_);
    progress_->progressBar->setRange(0, kProgressMaximum);
    emit showingProgressBar(progress_);
    progress_->show();
    progress_->raise();
    hide();
}

void InstallerGui::setProgress(int value) {
    progress_->progressBar->setValue(value);
}

void InstallerGui::setHeadline(const std::string& text) {
    // The label is given HTML for its colour, so the text is escaped; a "<" or "&" in it then
    // shows as written.
    progress_->headlineLabel->setText(QStringLiteral("<font color='#4d4d4d'>")
                                      + QString::fromStdString(text).toHtmlEscaped() + QStringLiteral("</font>"));
}

void InstallerGui::finish() {
    // The progress window goes first; finishClicked then closes this one, which closeEvent accepts
    // without a question once the step is Finish.
    hideProgress();
    finishClicked();
}

void InstallerGui::showFailure(const std::string& text) {
    pages_->setCurrentWidget(failurePage_);
    // message_ is set to plain text, so this needs no escaping, unlike the headline.
    message_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Shown before the progress window closes. Otherwise that close could be the last visible
    // window's, which by Qt's default ends the event loop.
    show();
    raise();
    hideProgress();
}

} // namespace hm

#include "orvane/gui/qt/SilentWindow.h"

#include "orvane/gui/qt/SilentGlue.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/HMProgressBar.h"

#include <boost/make_shared.hpp>

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QKeyEvent>
#include <system_error>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <exception>
#include <new>

namespace hm {

using logging::formatPointer;

namespace {

// The 10 ms liveness watchdog of a closing wait; gone on every way out of the wait.
class Watchdog {
public:
    explicit Watchdog(SilentWindow* window)
    {
        QObject::connect(&timer_, &QTimer::timeout, window, &SilentWindow::livenessWatchdog);
        timer_.start(10);
    }

private:
    QTimer timer_;
};

} // namespace

SilentWindow::SilentWindow(EnginePtr engine, ReturnCode* result, const ImagePtr& input, const ImagePtr& output,
                           const RecipePackagePtr& recipe)
    : QWidget(nullptr, Qt::Window), engine_(std::move(engine)), result_(result)
{
    HM_LOG(GUI_EMERGENCY, "SilentWindow::ctor ", formatPointer(this));
    setAttribute(Qt::WA_QuitOnClose);
    *result_ = RC_DONE;

    // First what may throw, so that a failure leaves no watcher on the engine.
    const GraphRunnerTaskPtr task = FullSizeRender::renderTask(*engine_, *recipe, input);
    task->setResultImage(output);

    watcher_ = boost::make_shared<TaskWatcher>();
    watcher_->connectTo(this);
    engine_->setWatcher(watcher_.get());

    progressTimer_.setParent(this);
    progressTimer_.setInterval(250);
    connect(&progressTimer_, &QTimer::timeout, this, &SilentWindow::timerFired);

    dialog_ = std::make_unique<util::HMProgressBar>();
    dialog_->setWindowModality(Qt::WindowModal);
    // The creator's loop ends on finished(), not on the last window closing.
    dialog_->setAttribute(Qt::WA_QuitOnClose, false);
    dialog_->progressBar->setRange(0, 100);
    dialog_->headlineLabel->setText(QStringLiteral("<font color='#4d4d4d'>Applying Recipe</font>"));
    connect(dialog_->cancelButton, &QPushButton::clicked, this, &SilentWindow::cancelInProgressClicked);
    dialog_->installEventFilter(this);

    // A child of the window, so that a glue whose report never came goes with it.
    auto* glue = new SilentGlue(task, this);
    glue->setParent(this);
    task->setWatcherContext(static_cast<QObject*>(glue));
    try {
        // Refused: the job's cancelled report is on its way, and closes the window.
        submission_ = engine_->submit(task);
    } catch (const std::bad_alloc&) {
        HM_LOG(GUI_EMERGENCY, "SilentWindow submit bad_alloc");
        *result_ = RC_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        // The engine reported the job cancelled before it threw.
        HM_LOG(GUI_EMERGENCY, "SilentWindow submit failed: ", e.what());
        *result_ = RC_RENDER_FAILED;
    }
    HM_LOG(GUI_NOTICE, "SilentWindow ", formatPointer(this), " constructed");
}

SilentWindow::~SilentWindow()
{
    HM_LOG(GUI_EMERGENCY, "SilentWindow::dtor ", formatPointer(this));
    // A write is never abandoned halfway.
    if (writer_.joinable())
        writer_.join();
    if (!closed_ && engine_ && watcher_) {
        // No report may reach the watcher once it is gone: detach it, then stop the job.
        engine_->clearWatcher();
        if (submission_)
            submission_->cancel();
        engine_->cancelAll();
        engine_->waitUntilIdle();
    }
    submission_.reset();
    task_.reset();
    watcher_.reset();
    engine_.reset();
}

void SilentWindow::setTask(const GraphRunnerTaskPtr& task)
{
    HM_LOG(GUI_INFO, "SilentWindow::setTask task=", formatPointer(task.get()));
    task_ = task;
    progressTimer_.start();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        dialog_->move(g.x() + (g.width() - dialog_->width()) / 2, g.y() + (g.height() - dialog_->height()) / 2);
    }
    dialog_->show();
}

void SilentWindow::startQuerying()
{
    HM_LOG(GUI_INFO, "SilentWindow::startQuerying task=", formatPointer(task_.get()));
}

void SilentWindow::stopQuerying(bool cancelled)
{
    HM_LOG(GUI_INFO, "SilentWindow::stopQuerying task=", formatPointer(task_.get()), " cancelled=", cancelled);
    progressTimer_.stop();
    endReported_ = true;
    if (!cancelled) {
        HM_LOG(GUI_INFO, "SilentWindow::stopQuerying accept");
        doneReported_ = true;
        return;
    }
    HM_LOG(GUI_INFO, "SilentWindow::stopQuerying cancelling");
    if (cancelRequested_) {
        // What a cancelled run stored is the cancel itself.
        *result_ = RC_CANCELLED;
        return;
    }
    try {
        task_->getResultImage();
        // A job refused or cancelled by the engine without an error is no render either.
        if (*result_ == RC_DONE)
            *result_ = RC_CANCELLED;
    } catch (const std::bad_alloc& e) {
        HM_LOG(GUI_INFO, "SilentWindow::stopQuerying bad_alloc ", e.what());
        *result_ = RC_OUT_OF_MEMORY;
        renderFailure_ = e.what();
    } catch (const std::exception& e) {
        HM_LOG(GUI_INFO, "SilentWindow::stopQuerying, exception ", e.what());
        *result_ = RC_RENDER_FAILED;
        renderFailure_ = e.what();
    } catch (...) {
        HM_LOG(GUI_INFO, "SilentWindow::stopQuerying, exception");
        *result_ = RC_RENDER_FAILED;
    }
}

void SilentWindow::timerFired()
{
    HM_LOG(GUI_INFO, "SilentWindow::timerFired");
    HM_ASSERT(task_);
    const auto [total, done] = task_->progress();
    // Nothing scheduled yet: the bar stays as it is.
    if (total <= 0)
        return;
    dialog_->progressBar->setValue(int(double(done) / total * 100));
    HM_LOG(GUI_INFO, "SilentWindow::timerFired done ", double(done) / total);
}

void SilentWindow::cancelInProgressClicked()
{
    HM_LOG(GUI_NOTICE, "SilentWindow::cancelInProgressClicked");
    if (closed_ || closing_)
        return;
    cancelRequested_ = true;
    close();
}

template <class Count>
void SilentWindow::yieldWhile(const char* what, const char* unit, Count count)
{
    for (int n = count(); n != 0; n = count()) {
        HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent ", what, n, unit);
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

void SilentWindow::closeEvent(QCloseEvent* event)
{
    if (closed_ || closing_) {
        event->accept();
        return;
    }
    closing_ = true;
    // A close before the job's end is a cancel, whoever asked for it.
    if (!endReported_)
        cancelRequested_ = true;
    // The job itself first, so that none of its tiles starts after this point.
    if (cancelRequested_ && submission_) {
        const util::fj::SubmissionPtr s = std::move(submission_);
        s->cancel();
    }
    HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent reject all new submissions");
    engine_->rejectAllNewSubmissions(true);
    {
        HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent starting liveness watchdog");
        const Watchdog watchdog(this);
        HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent cancel all tasks");
        engine_->cancelAll();
        yieldWhile("yielding for ", " outstanding submissions", [&] { return engine_->outstandingSubmissions(); });
        HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent await outstanding submissions");
        engine_->waitUntilIdle();
        // Reports still queued hold glue: deliver them before the watcher goes.
        yieldWhile("has ", " straggling tasks", [&] { return watcher_->outstanding(); });
        HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent stop liveness watchdog");
    }
    progressTimer_.stop();
    if (cancelRequested_)
        *result_ = RC_CANCELLED;
    renderFinished_ = doneReported_ && !cancelRequested_ && task_ && task_->state() == GraphRunnerTask::S_DONE &&
                      *result_ == RC_DONE;
    HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent disconnect watcher");
    watcher_->disconnectAll();
    HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent clear watcher");
    engine_->clearWatcher();
    HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent accepting event");
    event->accept();
    if (renderFinished_ && write_) {
        startWrite();
        return;
    }
    finishClose();
}

void SilentWindow::startWrite()
{
    HM_LOG(GUI_NOTICE, "SilentWindow::startWrite");
    dialog_->headlineLabel->setText(QStringLiteral("<font color='#4d4d4d'>Writing the Picture</font>"));
    dialog_->statusLabel->setText(QStringLiteral("The file is replaced once the new one is complete."));
    dialog_->cancelButton->setEnabled(false);
    // Busy: a writer tells no progress.
    dialog_->progressBar->setRange(0, 0);
    try {
        writer_ = std::thread([this] {
            try {
                write_();
            } catch (...) {
                writeFailure_ = std::current_exception();
            }
            QMetaObject::invokeMethod(this, &SilentWindow::writeEnded, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread, no write: the failure is told as the write's, and the window closes.
        writeFailure_ = std::current_exception();
        finishClose();
    }
}

void SilentWindow::writeEnded()
{
    HM_LOG(GUI_NOTICE, "SilentWindow::writeEnded");
    // The thread has nothing left to do but end.
    writer_.join();
    finishClose();
}

void SilentWindow::finishClose()
{
    closingDialog_ = true;
    dialog_->close();
    closed_ = true;
    HM_LOG(GUI_NOTICE, "SilentWindow::closeEvent done");
    QMetaObject::invokeMethod(this, &SilentWindow::finished, Qt::QueuedConnection);
}

bool SilentWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dialog_.get() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape is the Cancel button, and nothing while that is off (a write).
        if (dialog_->cancelButton->isEnabled())
            dialog_->cancelButton->click();
        return true;
    }
    if (watched == dialog_.get() && event->type() == QEvent::Close && !closingDialog_) {
        // The dialog stays until the close is complete; the cancel runs once this
        // event has been handled.
        event->ignore();
        QMetaObject::invokeMethod(this, &SilentWindow::cancelInProgressClicked, Qt::QueuedConnection);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SilentWindow::engineTaskStarted(QObject* glue)
{
    HM_LOG(GUI_NOTICE, "SilentWindow::engineTaskStarted ", formatPointer(glue));
    HMQGlue::receiveStarted<SilentGlue>(glue);
}

void SilentWindow::engineTaskDone(QObject* glue)
{
    HM_LOG(GUI_NOTICE, "SilentWindow::engineTaskDone ", formatPointer(glue));
    HMQGlue::receiveDone<SilentGlue>(glue, *watcher_);
}

void SilentWindow::engineTaskCancelled(QObject* glue)
{
    HM_LOG(GUI_NOTICE, "SilentWindow::engineTaskCancelled ", formatPointer(glue));
    HMQGlue::receiveCancelled<SilentGlue>(glue, *watcher_);
    HM_LOG(GUI_NOTICE, "SilentWindow::engineTaskCancelled ", formatPointer(glue), " done");
}

void SilentWindow::engineQueueEmptied()
{
    HM_LOG(GUI_NOTICE, "SilentWindow::engineQueueEmptied");
    TaskWatcher::interruptEventWait();
}

void SilentWindow::livenessWatchdog()
{
    HM_LOG(GUI_ALERT, "SilentWindow::livenessWatchdog");
    TaskWatcher::interruptEventWait();
}

void SilentWindow::cancelTask()
{
    HM_LOG(GUI_INFO, "SilentWindow::cancelTask task=", formatPointer(task_.get()));
    progressTimer_.stop();
    if (task_) {
        try {
            if (const ImagePtr image = task_->getResultImage())
                image->clearTilesDone();
        } catch (...) {
            // A failed run has no counter worth clearing.
        }
        task_->cancel();
    }
    HM_LOG(GUI_INFO, "SilentWindow ", formatPointer(this), " ::cancelTask done");
}

} // namespace hm

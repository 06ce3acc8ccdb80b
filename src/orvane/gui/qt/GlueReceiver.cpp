/*
 * Connects an engine's job reports to the glues they belong to and, before the engine loses its
 * watcher, keeps the event loop turning until both outstanding counts are zero. The slots pass
 * each report on, also while that loop runs.
 */
#include "orvane/gui/qt/GlueReceiver.h"

#include "orvane/gui/qt/HMQGlue.h"
#include "util/log/Severities.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace hm {

using logging::formatPointer;

GlueReceiver::GlueReceiver(EnginePtr engine, TaskWatcherPtr watcher)
    : engine_(std::move(engine)), watcher_(std::move(watcher))
{
    // Connected before the engine gets the watcher, so that its first report already finds the
    // slots.
    watcher_->connectTo(this);
    engine_->setWatcher(watcher_.get());
    attached_ = true;
}

GlueReceiver::~GlueReceiver()
{
    try {
        // An exception that left a destructor would end the program.
        detach();
    } catch (...) {
        HM_LOG(GUI_EMERGENCY, "GlueReceiver::dtor threw an exception; ignoring");
    }
}

void GlueReceiver::detach()
{
    if (!attached_)
        return;
    HM_LOG(GUI_NOTICE, "GlueReceiver::detach ", formatPointer(this));
    // The wait is cut short by the queue-emptied report, else by this watchdog.
    QTimer watchdog;
    // Fires every 10 ms, so the loop tests its counts again even when no other event ends the
    // wait.
    connect(&watchdog, &QTimer::timeout, [] { TaskWatcher::interruptEventWait(); });
    watchdog.start(10);
    // Both counts matter: an engine without jobs may still have reports waiting for delivery.
    while (engine_->outstandingSubmissions() != 0 || watcher_->outstanding() != 0) {
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    watcher_->disconnectAll();
    engine_->clearWatcher();
    attached_ = false;
    HM_LOG(GUI_NOTICE, "GlueReceiver::detach ", formatPointer(this), " done");
}

void GlueReceiver::engineTaskStarted(QObject* glue)
{
    HMQGlue::receiveStarted(glue);
}

void GlueReceiver::engineTaskDone(QObject* glue)
{
    HMQGlue::receiveDone(glue, *watcher_);
}

void GlueReceiver::engineTaskCancelled(QObject* glue)
{
    HMQGlue::receiveCancelled(glue, *watcher_);
}

void GlueReceiver::engineQueueEmptied()
{
    TaskWatcher::interruptEventWait();
}

} // namespace hm

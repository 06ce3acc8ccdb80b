#pragma once
// The receiving end of an engine's reports for a window whose jobs carry glues (the
// thumbnail canvases, later the main window): installs a TaskWatcher on the engine,
// hands every report to its glue (HMQGlue::receiveStarted, receiveDone,
// receiveCancelled) and, on detach, turns the event loop until the engine has no job
// left and every report has been delivered, then takes the watcher off the engine.
// The receiver cancels nothing itself: its owner cancels its work (for a canvas, by
// closing it) before it detaches.
//
// Threads: GUI thread only; made after the engine, detached (or destroyed) before it.

#include "orvane/gui/qt/TaskWatcher.h"
#include "tincture/Engine.h"

#include <boost/make_shared.hpp>

#include <QObject>

namespace hm {

class GlueReceiver : public QObject {
    Q_OBJECT

public:
    // A watcher of a derived class may be given (the tests' recording one).
    explicit GlueReceiver(EnginePtr engine, TaskWatcherPtr watcher = boost::make_shared<TaskWatcher>());
    // Detaches when that has not happened yet.
    ~GlueReceiver() override;

    // Waits (events turning, user input aside) for the engine to be idle and every
    // report to be delivered, then disconnects and clears the engine's watcher.
    void detach();

    TaskWatcher& watcher() const noexcept { return *watcher_; }

public slots:
    void engineTaskStarted(QObject* glue);
    void engineTaskDone(QObject* glue);
    void engineTaskCancelled(QObject* glue);
    void engineQueueEmptied();

private:
    EnginePtr engine_;
    TaskWatcherPtr watcher_;
    bool attached_ = false;
};

} // namespace hm

#pragma once
// The engine watcher of a window: counts the window's jobs and turns each report into a
// queued signal of its carrier, carrying the job's watcher context (a QObject, the
// job's glue, or none).
//
// The reports come on whatever thread the engine makes them (a worker, or the thread
// that submits or cancels); there the watcher only counts and posts.  The count of a
// job with a glue is lowered on the GUI thread, when the window takes the job's done
// or cancelled report out of its queue (HMQGlue::receiveDone, receiveCancelled):
// while it is above 0 a glue may still be queued for delivery, so a window that
// closes keeps processing events until it reaches 0 and no glue is left behind.  A
// job without a glue has nothing to deliver; its count drops with its report.
//
// Made with make-shared on the GUI thread by the window that installs it
// (Engine::setWatcher), which holds it for as long as the engine may report to it.

#include "tincture/Engine.h"
#include "orvane/gui/qt/WatcherQObject.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

namespace hm {

struct TaskWatcher : public Engine::Watcher {
    TaskWatcher();
    ~TaskWatcher() override;
    TaskWatcher(const TaskWatcher&) = delete;
    TaskWatcher& operator=(const TaskWatcher&) = delete;

    void taskSubmitted(Engine::TaskPtr task) override;
    void taskStarted(Engine::TaskPtr task) override;
    void taskDone(Engine::TaskPtr task) override;
    void taskCancelled(Engine::TaskPtr task) override;
    void queueEmptied() override;

    // Jobs submitted whose end has not yet been handled by the window; any thread.
    int outstanding() const noexcept { return outstanding_.load(std::memory_order_acquire); }

    WatcherQObject* carrier() const noexcept { return carrier_.get(); }

    // Connects the four signals to the window's slots of the same names, queued.
    template <class Window>
    void connectTo(Window* window)
    {
        const auto queued = Qt::QueuedConnection;
        QObject::connect(carrier(), &WatcherQObject::engineTaskStarted, window, &Window::engineTaskStarted, queued);
        QObject::connect(carrier(), &WatcherQObject::engineTaskDone, window, &Window::engineTaskDone, queued);
        QObject::connect(carrier(), &WatcherQObject::engineTaskCancelled, window, &Window::engineTaskCancelled,
                         queued);
        QObject::connect(carrier(), &WatcherQObject::engineQueueEmptied, window, &Window::engineQueueEmptied,
                         queued);
    }
    // Drops every connection of the carrier; GUI thread.
    void disconnectAll();

    // GUI thread: the window has handled one job's done or cancelled report.
    void reportDelivered() noexcept;

    // Wakes the GUI thread's event wait, so that a closing loop polling the counts
    // runs its next pass; from the queue-emptied slot and the liveness watchdogs.
    static void interruptEventWait();

private:
    // The report of a job's end: posted when it has a glue, else counted at once.
    void reportEnd(const char* what, const char* emitText, const Engine::TaskPtr& task,
                   void (WatcherQObject::*signal)(QObject*));

    std::atomic<std::int32_t> outstanding_{0};
    // Jobs whose end the engine has not reported yet: what queueEmptied checks.
    std::atomic<std::int32_t> unended_{0};
    std::unique_ptr<WatcherQObject> carrier_;
};

using TaskWatcherPtr = boost::shared_ptr<TaskWatcher>;

} // namespace hm

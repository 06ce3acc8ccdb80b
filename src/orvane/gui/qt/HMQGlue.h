#pragma once
// The Qt object of one engine request: attached to the job as its watcher context
// (a QObject*), it runs the request's start, done and cancel steps on the GUI thread
// when the window receives the job's reports.
//
// The glue holds its job; the job holds the glue only as a plain pointer, so the glue
// lives until the window deletes it after the done or cancel report.  Reports follow
// S_BEGIN -> S_STARTED -> S_DONE, S_BEGIN -> S_CANCELLED or S_STARTED -> S_CANCELLED;
// any other order breaks the engine's promise and ends the process (fatal assertion).
// An error of a hook propagates to the caller (in the GUI, OrvaneApp::notify).
//
// Threads: GUI thread only, like the window that receives the reports.
//
// A window that installs a TaskWatcher (see TaskWatcher.h):
//   1. makes the watcher with make-shared, watcher->connectTo(this), Engine::setWatcher;
//   2. per request: makes the job, the glue, job->setWatcherContext(static_cast<QObject*>(glue)),
//      then Engine::submit;
//   3. its slots hand the reports to receiveStarted, receiveDone and receiveCancelled
//      (and call TaskWatcher::interruptEventWait for engineQueueEmptied);
//   4. on closing, waits until the watcher's outstanding count is 0, disconnects the
//      carrier and calls Engine::clearWatcher.

#include "orvane/gui/qt/TaskWatcher.h"
#include "tincture/ImagePtr.h"
#include "tincture/nodes/GraphRunnerTask.h"

#include <QObject>

#include <atomic>
#include <cstdint>

namespace hm {


class HMQGlue : public QObject {
    Q_OBJECT

public:
    static constexpr std::int32_t S_BEGIN = 0;
    static constexpr std::int32_t S_STARTED = 1;
    static constexpr std::int32_t S_CANCELLED = 2;
    static constexpr std::int32_t S_DONE = 3;

    explicit HMQGlue(GraphRunnerTaskPtr task);
    ~HMQGlue() override;

    // The job's reports, in the order above; each runs its hook.
    void start();
    void done();
    void cancel();

    // The job's result image for log lines; null when there is no job or reading it
    // raises.
    ImagePtr resultImage() const noexcept;

    std::int32_t state() const noexcept { return state_.get(); }
    const GraphRunnerTaskPtr& task() const noexcept { return task_; }

    // The receiving side, for the window's slots.  A context that is no Glue is left
    // alone by start; done and cancel delete it whatever its class, also when the hook
    // raises.  The watcher's count drops before the hook runs: the report is out of the
    // queue then, and a hook that closes the window must not wait for its own report.
    template <class Glue = HMQGlue>
    static void receiveStarted(QObject* context)
    {
        if (auto* glue = dynamic_cast<Glue*>(context))
            glue->start();
    }
    template <class Glue = HMQGlue>
    static void receiveDone(QObject* context, TaskWatcher& watcher)
    {
        watcher.reportDelivered();
        const Deleting deleting{context};
        if (auto* glue = dynamic_cast<Glue*>(context))
            glue->done();
    }
    template <class Glue = HMQGlue>
    static void receiveCancelled(QObject* context, TaskWatcher& watcher)
    {
        watcher.reportDelivered();
        const Deleting deleting{context};
        if (auto* glue = dynamic_cast<Glue*>(context))
            glue->cancel();
    }

protected:
    virtual void doStart() = 0;
    virtual void doDone() = 0;
    virtual void doCancel() = 0;

private:
    // Deletes the context on every way out of a final report.
    struct Deleting {
        QObject* context;
        ~Deleting() { delete context; }
    };

    struct AtomicState {
        std::int32_t get() const noexcept { return value.load(std::memory_order_acquire); }
        bool compareAndSet(std::int32_t from, std::int32_t to) noexcept
        {
            return value.compare_exchange_strong(from, to, std::memory_order_acq_rel);
        }
        std::atomic<std::int32_t> value{S_BEGIN};
    };

    AtomicState state_;
    GraphRunnerTaskPtr task_;
};

} // namespace hm

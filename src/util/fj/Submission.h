#pragma once
// A task handed to the pool by a thread outside it, on its way through the queue.
//
// Its holder (engine, batch, GUI) may cancel the work or wait for it; awaitInvoke
// returns once the submission is complete and rethrows the exception that ended the
// wrapped task.  A submission completes exactly once: when its task returns or fails,
// when it is cancelled while running, when a worker takes it after a cancel (the task
// is skipped and cancelled), or when the pool removes it from its queue (cancel-all,
// terminate).  A wrapped task that never ran always gets its onCancel.
//
// Threads: cancel, awaitInvoke and the queries from any thread; compute on a worker.
// States: NEW (queued) -> RUNNING (taken by a worker) -> COMPLETED; NEW -> COMPLETED
// when removed from the queue.

#include "util/fj/RecursiveAction.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace hm::util::fj {

class ForkJoinPool;

class Submission : public RecursiveAction {
public:
    static constexpr int NEW = 0;
    static constexpr int RUNNING = 1;
    static constexpr int COMPLETED = 2;

    Submission(TaskPtr task, ForkJoinPool* pool);
    ~Submission() override;

    // Cancels the wrapped task (once); a running submission is complete at once.
    // Hides BasicForkJoinTask::cancel, which the pool uses to drop a queued one.
    void cancel();
    // Blocks until complete; rethrows the wrapped task's exception.
    void awaitInvoke();

    // The worker that took the submission from the queue marks it running; false when
    // it had already completed.
    bool begin();

    int state() const noexcept { return state_.load(std::memory_order_seq_cst); }
    bool isCompleted() const noexcept { return state() == COMPLETED; }
    // Cancelled by its holder or dropped by the pool.
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_seq_cst) != 0; }
    const TaskPtr& task() const noexcept { return task_; }

protected:
    void onCancel() override;
    void compute() override;
    // Runs in cancel between the raised flag and the task's cancel, the window in which
    // a worker may take the submission; does nothing (tests run the worker's side here).
    virtual void cancelFlagged() {}

private:
    // Completion of a submission that ran (it held one of the pool's running slots).
    void complete();
    void notifyWaiters();

    std::atomic<int> state_{NEW};
    std::atomic<int> cancelled_{0};
    TaskPtr task_;
    ForkJoinPool* pool_;
    std::mutex waitLock_;
    std::condition_variable waitCondition_;
};

using SubmissionPtr = boost::shared_ptr<Submission>;

} // namespace hm::util::fj

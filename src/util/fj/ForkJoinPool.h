#pragma once
// The work-stealing fork-join pool: a fixed set of workers, a queue of submissions from
// threads outside the pool and the barrier on which idle workers park.
//
// Usage: own the pool by a boost::shared_ptr, call startWorkers once, submit tasks
// (each comes back as a Submission to cancel or wait on), and terminate at the end.
// Inside a task, fork and join through ForkJoinWorkerThread::current().  At most five
// submissions run at a time; more wait in the queue.
//
// A failed task never ends a worker: its exception is stored in the task and reaches
// its joiners and its submitter.  cancelAll drops every queued submission (each
// completes as cancelled) and every task waiting in a deque; terminate does the same,
// refuses new submissions, stops every worker and returns after all worker threads
// have ended.  A worker ends with an exception only if its own machinery fails; that is
// fatal for the process.
//
// Threads: submit, cancelAll, cancelQueued*, terminate*, workerSnapshot and the
// accessors from any thread (terminate from inside a task joins every worker but the
// caller's).  workerTerminated, submissionStarted, submissionCompleted,
// reserveSubmissionSlot and releaseSubmissionSlot belong to the workers and Submission.
// Running workers own the pool, so it outlives them.

#include "util/fj/BasicForkJoinTask.h"
#include "util/fj/PoolBarrier.h"
#include "util/fj/SubmissionQueue.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace hm::util::fj {

class ForkJoinWorkerThread;
class Submission;

class ForkJoinPool : public boost::enable_shared_from_this<ForkJoinPool> {
public:
    static constexpr int RUNNING = 0;
    static constexpr int TERMINATING = 2;
    static constexpr int TERMINATED = 4;

    // The most workers a pool has.  Tiles are the unit of work and a render rarely has
    // more in flight; each worker costs a thread and its deques, and the thieves scan
    // every worker, so beyond this a pool only costs memory and start-up time.
    static constexpr int kMaxParallelism = 256;

    // A parallelism below 1 means one worker per logical processor, at most
    // kMaxParallelism; one above kMaxParallelism throws std::invalid_argument.
    explicit ForkJoinPool(int parallelism);
    ForkJoinPool(const ForkJoinPool&) = delete;
    ForkJoinPool& operator=(const ForkJoinPool&) = delete;
    ~ForkJoinPool();

    void startWorkers();
    // Throws std::logic_error for an empty task or a pool that no longer runs.
    boost::shared_ptr<Submission> submit(const TaskPtr& task);
    void cancelAll();
    void cancelQueuedSubmissions();
    void cancelQueuedWorkerTasks();
    void terminate();
    // Does what terminate does but wait for the workers: for a caller on one of them, deep
    // in work that a worker it would join may be waiting for.  The threads end by
    // themselves; the pool goes with the last of them.
    void terminateWithoutJoin();

    std::vector<boost::shared_ptr<ForkJoinWorkerThread>> workerSnapshot() const;

    int parallelism() const noexcept { return parallelism_; }
    int runState() const noexcept { return runState_.load(std::memory_order_seq_cst); }
    int liveWorkers() const noexcept { return liveWorkers_.load(std::memory_order_seq_cst); }
    int runningSubmissions() const noexcept { return runningSubmissions_.load(std::memory_order_seq_cst); }
    int maxSubmissions() const noexcept { return maxSubmissions_.load(std::memory_order_relaxed); }
    int activeCount() const noexcept { return activeCount_.load(std::memory_order_seq_cst); }
    SubmissionQueue& submissions() noexcept { return submissions_; }
    std::atomic<int>* activeCountPointer() noexcept { return &activeCount_; }
    PoolBarrier* poolBarrier() noexcept { return &poolBarrier_; }
    // Run by each worker on its own thread when it finds no work while no submission
    // runs or waits, before it parks: where a thread lets go of what it keeps for its
    // next task.  A worker parked while a submission ran is woken when the pool goes
    // idle, so every worker takes this step.  Set before startWorkers.
    void setIdleHook(void (*hook)()) noexcept { idleHook_.store(hook, std::memory_order_relaxed); }
    void (*idleHook() const noexcept)() { return idleHook_.load(std::memory_order_relaxed); }
    // Every worker, by index; fixed for the life of the pool (thieves read it freely).
    const std::vector<ForkJoinWorkerThread*>& victims() const noexcept { return victims_; }

    // Worker side.
    void workerTerminated(ForkJoinWorkerThread* worker, std::exception_ptr e);
    void addStackUsage(int bytes) noexcept { stackUsage_.fetch_add(bytes, std::memory_order_relaxed); }
    // Takes one of `limit` running-submission slots; false when all are taken.
    bool reserveSubmissionSlot(int limit) noexcept;
    void releaseSubmissionSlot() noexcept;
    void submissionStarted() noexcept;
    void submissionCompleted();

private:
    // Stops the workers, once; true for the call that did.
    bool stopWorkers();

    mutable std::recursive_mutex workerLock_;
    std::mutex terminationLock_;
    std::condition_variable terminationCondition_;
    int parallelism_;
    std::atomic<int> liveWorkers_{0};
    SubmissionQueue submissions_;
    std::atomic<int> runState_{RUNNING};
    std::vector<boost::shared_ptr<ForkJoinWorkerThread>> workers_;
    // Keeps every worker object for the pool's life, also one whose entry was emptied.
    std::vector<boost::shared_ptr<ForkJoinWorkerThread>> allWorkers_;
    std::vector<ForkJoinWorkerThread*> victims_;
    PoolBarrier poolBarrier_;
    std::atomic<int> runningSubmissions_{0};
    std::atomic<int> activeCount_{0};
    std::atomic<int> maxSubmissions_{0};
    std::atomic<int> stackUsage_{0};
    std::atomic<void (*)()> idleHook_{nullptr};
};

using ForkJoinPoolPtr = boost::shared_ptr<ForkJoinPool>;

// The refusal of a pool of `requested` workers, beyond ForkJoinPool::kMaxParallelism.
std::string workerCountBeyondBound(int requested);

} // namespace hm::util::fj

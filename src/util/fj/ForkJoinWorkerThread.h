#pragma once
// One worker of a ForkJoinPool: a thread with its own work-stealing deque.
//
// The worker runs the newest task of its own deque first, then steals the oldest task
// of another worker (a randomly drawn one, else the first with work), then takes the
// oldest queued submission while fewer than five run.  After 33 empty scans (1025 while
// joining) it parks on the pool barrier until new work is signalled.
//
// Threads:
//  - current, signalTaskCompletion: any thread (current is fatal off a worker).
//  - pushTask, popTask, getTask, getSubmission, getStolenTask, onEmptyScan,
//    doQuietlyJoinTask, joinTask, awaitDone, drainTasks: the worker's own thread only.
//  - tryStealTask, cancelQueuedTasks, hasQueuedTasks, queuedTaskCount, runState,
//    raiseRunState: any thread.
// The worker object lives as long as its pool.

#include "util/fj/BasicForkJoinTask.h"
#include "util/fj/BasicThread.h"
#include "util/fj/TaskRing.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace hm::util::fj {

class ForkJoinPool;
class PoolBarrier;
class RecursiveAction;
class Submission;

class ForkJoinWorkerThread : public BasicThread, public boost::enable_shared_from_this<ForkJoinWorkerThread> {
public:
    static constexpr int RUNNING = 0;
    static constexpr int STOPPING = 2;
    static constexpr int ENDED = 4;
    // Slots of a fresh deque.
    static constexpr std::int64_t INITIAL_CAPACITY = 8192;
    // A deque grows up to this many slots; beyond, a fork runs its task at once.
    static constexpr std::int64_t MAX_CAPACITY = std::int64_t(1) << 22;

    explicit ForkJoinWorkerThread(ForkJoinPool* pool);
    ~ForkJoinWorkerThread() override;

    // The worker of the calling thread; ends the process on any other thread.
    static ForkJoinWorkerThread* current();
    // The worker of the calling thread, or null.
    static ForkJoinWorkerThread* currentOrNull() noexcept;
    // Releases one parked worker of the calling worker's pool; nothing off a worker.
    static void signalTaskCompletion();

    // Waits until `task` is done, running other work meanwhile; rethrows its stored
    // exception.  joinTask then asks for its (void) result.  `between`, when given, is
    // called before each look for other work (so a forker can top up its forks while
    // it waits); it must not throw.
    void doQuietlyJoinTask(const TaskPtr& task, const std::function<void()>& between = {});
    void joinTask(const boost::shared_ptr<RecursiveAction>& task, const std::function<void()>& between = {});
    // The wait of a forker whose join was cut off by the pool's stop: returns only once
    // `task` is done, runs no new work (the tasks still queued on this worker's deque
    // are cancelled) and is not interrupted.  A forker whose work refers to its own
    // frame or memory waits here before it lets the interruption go on.
    void awaitDone(const TaskPtr& task);

    TaskPtr getTask();
    boost::shared_ptr<Submission> getSubmission();
    void onEmptyScan(int context);

    // The deque.
    void pushTask(const TaskPtr& task);
    TaskPtr popTask();
    TaskPtr tryStealTask();
    bool casBase(std::int64_t expected, std::int64_t next);
    ForkJoinWorkerThread* randomVictim();
    TaskPtr getStolenTask();
    void cancelQueuedTasks();
    void drainTasks();
    bool hasQueuedTasks() const noexcept;
    std::int64_t queuedTaskCount() const noexcept;
    std::int64_t capacity() const noexcept;

    int index() const noexcept { return index_; }
    void setIndex(int index) noexcept { index_ = index; }
    int runState() const noexcept { return runState_.load(std::memory_order_seq_cst); }
    // Raises runState to `state` unless it is already that high.
    void raiseRunState(int state) noexcept;
    ForkJoinPool* pool() const noexcept { return pool_; }
    // Starts the thread with owning pointers to the pool and to this worker, taken here
    // rather than by the thread: a pool let go of right after it started its workers
    // must not be freed under a thread that has not yet run.
    void startHolding(boost::shared_ptr<ForkJoinPool> pool, int priority);

protected:
    void run() override;

private:
    void execTask(const TaskPtr& task);
    void onTermination(std::exception_ptr e);

    ForkJoinPool* pool_;
    // Set by startHolding before the thread exists, moved out by run.
    boost::shared_ptr<ForkJoinPool> poolHold_;
    boost::shared_ptr<ForkJoinWorkerThread> selfHold_;
    PoolBarrier* poolBarrier_;
    std::atomic<int>* activeCount_;
    std::atomic<int> runState_{RUNNING};

    // Thieves raise base_, the owner moves sp_; apart so they don't share a cache line.
    alignas(64) std::atomic<std::int64_t> base_{0};
    alignas(64) std::atomic<std::int64_t> sp_{0};
    std::atomic<TaskRing*> queue_{nullptr};
    std::atomic<int> failedStealsInScan_{0};
    alignas(64) std::vector<std::unique_ptr<TaskRing>> rings_;

    std::uint32_t lastSignal_ = 0;
    int parallelism_;
    int index_ = 0;
    int maxStack_ = 0;
    boost::mt19937 victimGenerator_;
    boost::uniform_int<int> victimDistribution_;
    // Written by the owner only; thieves read it for their log lines.
    std::atomic<int> scans_{0};
};

} // namespace hm::util::fj

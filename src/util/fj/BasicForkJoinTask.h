#pragma once
// The base of every task of the fork-join pool.
//
// A task is always owned by a boost::shared_ptr before it is forked or submitted: fork
// and the worker deques take owning pointers from the task itself.  While it waits in a
// deque the task owns itself (holdSelf); whoever takes it out takes that ownership over
// (takeSelf), so a queued task lives until it has been run or cancelled.
//
// Threads: fork only on a worker of a pool; cancel, status, isDone, hasException and
// exception on any thread; exec, holdSelf and takeSelf belong to the pool's workers.
//
// A task is done (status negative) once it finished or was cancelled; done is final.
// A failure travels as a stored exception, which is always stored before the task is
// set done, so a joiner that sees the task done also sees its exception.

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

namespace hm::util::fj {

class BasicForkJoinTask : public boost::enable_shared_from_this<BasicForkJoinTask> {
public:
    static constexpr std::int32_t NEW = 0;
    static constexpr std::int32_t STOLEN = 1;
    static constexpr std::int32_t DONE = -1;

    BasicForkJoinTask();
    BasicForkJoinTask(const BasicForkJoinTask&) = delete;
    BasicForkJoinTask& operator=(const BasicForkJoinTask&) = delete;
    virtual ~BasicForkJoinTask();

    // Runs the task's work on the calling thread: no cancel check, no status change.
    virtual void runTask() = 0;
    // What a worker calls for a task it took: the work unless cancelled, then done.
    // Never lets a failure of the work escape: it is stored and the task set done.
    // Only boost::thread_interrupted (a pool shutting down) passes, after the task
    // has been set done with that interruption stored.
    virtual void exec() = 0;
    // Runs once, on the thread of the first cancel.
    virtual void onCancel();

    // Queues the task on the calling worker's deque.  Worker threads only, and the task
    // must be owned by a shared pointer (each fatal otherwise: "p.get() == this").
    void fork();
    // Asks the task to finish without (further) work; any thread, any number of times.
    void cancel();

    // Sets the task done; wakes a parked worker when another thread may be waiting.
    void setDone();
    // Marks the task as taken by another thread; a done task stays done.
    void setStolen();
    // Stores the exception that ended the task, replacing one.  Only failures are
    // logged, and each once: the failure of a task that this thread's last join raised
    // was logged by that task.  Nothing goes to the terminal: the task's awaiter tells.
    void setException(std::exception_ptr e);
    // Stores a failure that the task it came from has reported, without reporting it.
    void handOnException(std::exception_ptr e);
    // Raises the exception of a joined task that failed, remembering it as reported.
    [[noreturn]] static void rethrowJoined(const BasicForkJoinTask& task);

    std::int32_t status() const noexcept { return status_.load(std::memory_order_acquire); }
    bool isDone() const noexcept { return status() < 0; }
    int cancelCount() const noexcept { return cancelCount_.load(std::memory_order_acquire); }
    bool isCancelled() const noexcept { return cancelCount() != 0; }
    bool hasException() const noexcept { return hasException_.load(std::memory_order_acquire); }
    std::exception_ptr exception() const;

    // Deque ownership hand-over (worker deques only).
    BasicForkJoinTask* holdSelf();
    boost::shared_ptr<BasicForkJoinTask> takeSelf();

protected:
    // The end of a task whose work was cut off by a pool shutdown: counted as
    // cancelled, the interruption stored, set done.
    void finishInterrupted(std::exception_ptr interruption);

private:
    void storeException(std::exception_ptr e);

    std::atomic<std::int32_t> status_{NEW};
    std::atomic<int> cancelCount_{0};
    std::atomic<bool> hasException_{false};
    mutable std::mutex exceptionLock_;
    std::exception_ptr exception_;
    boost::shared_ptr<BasicForkJoinTask> self_;
};

using TaskPtr = boost::shared_ptr<BasicForkJoinTask>;

} // namespace hm::util::fj

/*
 * Creates the workers, takes in submissions, limits how many run at once and stops the whole in
 * order. A submitted task goes into submissions_ and a barrier signal follows; a worker then
 * reserves a slot, polls the queue and runs it. The counters and the run state are atomics, while
 * workerLock_ guards the entries of workers_. The constructor builds workers without starting
 * their threads, so startWorkers has to follow once a shared_ptr owns the pool. Stopping moves
 * runState_ upward, and the one call that moved it stops the workers.
 */
#include "util/fj/ForkJoinPool.h"

#include "util/Assert.h"
#include "util/log/Severities.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/Submission.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace hm::util::fj {

using hm::logging::formatPointer;

namespace {

// A request of 300 throws and 12 gives 12. Zero or a negative number asks the hardware: 8 logical
// processors give 8, 512 give 256, and 0, which Boost returns when it cannot tell, gives 1.
int effectiveParallelism(int requested)
{
    if (requested > ForkJoinPool::kMaxParallelism)
        throw std::invalid_argument(workerCountBeyondBound(requested));
    if (requested >= 1)
        return requested;
    const unsigned n = boost::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, ForkJoinPool::kMaxParallelism));
}

} // namespace

std::string workerCountBeyondBound(int requested)
{
    return "a pool of " + std::to_string(requested) + " workers is refused: a pool has at most " +
           std::to_string(ForkJoinPool::kMaxParallelism) + " workers";
}

// parallelism_ is declared before workers_ and poolBarrier_, so it is initialised first and both
// can be built from it. A refused count throws at that point, before any worker exists.
ForkJoinPool::ForkJoinPool(int parallelism)
    : parallelism_(effectiveParallelism(parallelism)), workers_(static_cast<std::size_t>(parallelism_)),
      poolBarrier_(parallelism_)
{
    HM_LOG(FJ_NOTICE, "ForkJoinPool::ctor ", formatPointer(this), " parallelism ", parallelism_);
    std::lock_guard<std::recursive_mutex> guard(workerLock_);
    HM_LOG(FJ_ALERT, "Forking ", parallelism_, " workers");
    for (int i = 0; i < parallelism_; ++i) {
        boost::shared_ptr<ForkJoinWorkerThread> w(new ForkJoinWorkerThread(this));
        w->setIndex(i);
        workers_[i] = w;
        allWorkers_.push_back(w);
        victims_.push_back(w.get());
        activeCount_.fetch_add(1, std::memory_order_seq_cst);
    }
}

// A running worker holds a reference to the pool, so this may run on the last worker's own thread,
// at the end of its run().
ForkJoinPool::~ForkJoinPool()
{
    HM_LOG(FJ_NOTICE, "ForkJoinPool::dtor ", formatPointer(this), ", max submissions ", maxSubmissions(),
           ", max stack usage ", stackUsage_.load());
}

// Returns a copy, so callers can loop without holding workerLock_ and the workers in it stay alive
// meanwhile. The entry of a worker that left the pool is null, which callers have to test.
std::vector<boost::shared_ptr<ForkJoinWorkerThread>> ForkJoinPool::workerSnapshot() const
{
    std::lock_guard<std::recursive_mutex> guard(workerLock_);
    return workers_;
}

void ForkJoinPool::startWorkers()
{
    for (const auto& w : workerSnapshot()) {
        if (!w)
            continue;
        // Counted first, so a worker that ends at once cannot bring the count below zero.
        liveWorkers_.fetch_add(1, std::memory_order_seq_cst);
        w->startHolding(shared_from_this(), BasicThread::BELOW_NORMAL);
    }
}

boost::shared_ptr<Submission> ForkJoinPool::submit(const TaskPtr& task)
{
    HM_ASSERT(task);
    if (runState() != RUNNING)
        HM_PANIC("TODO: throw RejectedExecutionException();");
    // Queued before the state is read again: stopWorkers sets TERMINATING before it empties the
    // queue, so either its sweep finds this submission or the check below sees the new state.
    boost::shared_ptr<Submission> s = submissions_.add(task, this);
    poolBarrier_.poolSignal();
    // A terminate that began meanwhile may have emptied the queue already; what it
    // missed completes as cancelled here rather than wait for stopped workers.
    if (runState() != RUNNING)
        cancelQueuedSubmissions();
    return s;
}

void ForkJoinPool::cancelAll()
{
    HM_LOG(FJ_NOTICE, "ForkJoinPool::cancelAll ", formatPointer(this));
    cancelQueuedSubmissions();
    cancelQueuedWorkerTasks();
    HM_LOG(FJ_NOTICE, "ForkJoinPool::cancelAll ", formatPointer(this), " poolSignal");
    // Sent after both sweeps, so that a worker parked in a join looks again once the task it waits
    // for has been cancelled.
    poolBarrier_.poolSignal();
}

void ForkJoinPool::cancelQueuedSubmissions()
{
    HM_LOG(FJ_NOTICE, "ForkJoinPool::cancelQueuedSubmissions ", formatPointer(this));
    // The base cancel sets the submission done and completes it as cancelled.
    while (boost::shared_ptr<Submission> s = submissions_.poll())
        s->BasicForkJoinTask::cancel();
}

void ForkJoinPool::cancelQueuedWorkerTasks()
{
    HM_LOG(FJ_NOTICE, "ForkJoinPool::cancelQueuedWorkerTasks ", formatPointer(this));
    for (const auto& w : workerSnapshot())
        if (w)
            w->cancelQueuedTasks();
}

void ForkJoinPool::terminate()
{
    HM_LOG(FJ_NOTICE, "ForkJoinPool::terminate ", formatPointer(this));
    // Only the call that moved the state joins; any other finds stopWorkers false and returns
    // without waiting.
    if (stopWorkers()) {
        // Every thread, also those of workers that left the pool; not the caller's own.
        ForkJoinWorkerThread* me = ForkJoinWorkerThread::currentOrNull();
        for (const auto& w : allWorkers_)
            if (w.get() != me)
                w->join();
    }
    HM_LOG(FJ_NOTICE, "ForkJoinPool::terminate ", formatPointer(this), " done");
}

void ForkJoinPool::terminateWithoutJoin()
{
    HM_LOG(FJ_NOTICE, "ForkJoinPool::terminateWithoutJoin ", formatPointer(this));
    stopWorkers();
}

bool ForkJoinPool::stopWorkers()
{
    int state = runState();
    bool mine = false;
    // A failed exchange reloads state, so the loop ends either with this call as the winner or
    // with TERMINATING or more already set by another.
    while (state < TERMINATING && !(mine = runState_.compare_exchange_weak(state, TERMINATING))) {
    }
    if (!mine)
        return false;
    // The workers' states go up before the signal: a worker woken by it must already see STOPPING,
    // or it would scan on and park again.
    for (const auto& w : workerSnapshot())
        if (w)
            w->raiseRunState(ForkJoinWorkerThread::STOPPING);
    poolBarrier_.poolSignal();
    cancelQueuedSubmissions();
    cancelQueuedWorkerTasks();
    // A worker blocked at an interruption point leaves it by boost::thread_interrupted, which
    // run() takes as a normal end and not as a failure.
    for (const auto& w : workerSnapshot())
        if (w && w->runState() != ForkJoinWorkerThread::ENDED)
            w->interrupt();
    return true;
}

void ForkJoinPool::workerTerminated(ForkJoinWorkerThread* worker, std::exception_ptr e)
{
    if (e)
        HM_LOG(FJ_EMERGENCY, "POOL WORKER TERMINATED EXCEPTIONALLY ", formatPointer(worker));
    if (runState() < TERMINATING) {
        {
            std::lock_guard<std::recursive_mutex> guard(workerLock_);
            // The entry is emptied only if it still holds this very worker. allWorkers_ and
            // victims_ keep theirs, so thieves can go on reading the object.
            const int i = worker->index();
            if (i >= 0 && i < static_cast<int>(workers_.size()) && workers_[i].get() == worker)
                workers_[i].reset();
        }
        // fetch_sub returns the old count, so of two workers the first to leave sees 2 - 1 = 1 and
        // the second 1 - 1 = 0; that last one shuts the pool down. workerLock_ is released by
        // then, so nothing is joined while it is held.
        if (liveWorkers_.fetch_sub(1, std::memory_order_seq_cst) - 1 == 0) {
            terminate();
            int state = runState();
            while (state < TERMINATED && !runState_.compare_exchange_weak(state, TERMINATED)) {
            }
            std::lock_guard<std::mutex> guard(terminationLock_);
            terminationCondition_.notify_all();
        }
    }
    // Rethrown only after the bookkeeping above, so the counts are settled before the exception
    // travels on through onTermination and out of run(). The catch is there to log its details.
    if (e) {
        try {
            std::rethrow_exception(e);
        } catch (...) {
            HM_LOG(FJ_EMERGENCY, "workerTerminated rethrows exception ", boost::current_exception_diagnostic_information());
            throw;
        }
    }
}

// Claims a slot by compare-and-swap, so the count cannot pass limit. With limit 5 and 4 running,
// two workers may both read 4: one writes 5, the other fails, reloads 5 and returns false.
bool ForkJoinPool::reserveSubmissionSlot(int limit) noexcept
{
    int running = runningSubmissions();
    while (running < limit) {
        if (runningSubmissions_.compare_exchange_weak(running, running + 1)) {
            // Raises the recorded peak, never lowers it: a count going from 4 to 5 turns a peak of
            // 3 into 5 but leaves a peak of 5 alone.
            int highest = maxSubmissions_.load(std::memory_order_relaxed);
            while (running + 1 > highest && !maxSubmissions_.compare_exchange_weak(highest, running + 1)) {
            }
            return true;
        }
    }
    return false;
}

// Returns a slot that getSubmission reserved without finding a submission to run.
void ForkJoinPool::releaseSubmissionSlot() noexcept
{
    // A slot held over the end of the last submission: the end found it taken and woke
    // nobody, so the pool goes idle here.
    if (runningSubmissions_.fetch_sub(1, std::memory_order_seq_cst) - 1 == 0 && submissions_.isEmpty() &&
        runState() == RUNNING && idleHook())
        poolBarrier_.poolSignal();
}

void ForkJoinPool::submissionStarted() noexcept
{
    // The running count was raised when the worker reserved the submission's slot.
}

void ForkJoinPool::submissionCompleted()
{
    // Only the completion that brings the count to zero with an empty queue goes on; while another
    // submission runs or waits, the pool is not idle.
    if (runningSubmissions_.fetch_sub(1, std::memory_order_seq_cst) - 1 != 0 || !submissions_.isEmpty())
        return;
    if (runState() != RUNNING) {
        if (runningSubmissions() == 0)
            terminate();
        return;
    }
    // The pool went idle.  Workers that ran out of work while this submission ran have
    // parked without their idle step, and nothing else would wake them before the next
    // submission.
    if (idleHook())
        poolBarrier_.poolSignal();
}

} // namespace hm::util::fj

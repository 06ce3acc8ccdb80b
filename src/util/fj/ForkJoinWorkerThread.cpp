/*
 * Runs a worker's loop and its double-ended task queue. Each round of run() looks for work in its
 * own deque, then in other workers' deques, then among the pool's submissions, and backs off
 * through onEmptyScan until it parks on the barrier. The owner pushes and pops at sp_, while
 * thieves and cancellers take at base_, so the two sides meet only over the last task. A join runs
 * other work on the same stack while it waits. scans_ at zero means the worker is counted in the
 * pool's active count, and each path that changes one has to change the other.
 */
#include "util/fj/ForkJoinWorkerThread.h"

#include "util/Assert.h"
#include "util/log/Severities.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/PoolBarrier.h"
#include "util/fj/RecursiveAction.h"
#include "util/fj/Submission.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/tss.hpp>

#include <thread>

namespace hm::util::fj {

using hm::logging::formatPointer;

namespace {

// The pool owns its workers; the thread-specific value is only a pointer to one.
void noCleanup(ForkJoinWorkerThread*) {}

// thread_specific_ptr would by default delete its value on reset and at thread exit; with
// noCleanup, the resets in run() leave the worker object alone.
boost::thread_specific_ptr<ForkJoinWorkerThread>& myThread()
{
    static boost::thread_specific_ptr<ForkJoinWorkerThread> value(noCleanup);
    return value;
}

// The microseconds of a day exceed 32 bits, so the cast keeps the low part: 02:00:00 is 7200000000
// and gives 2905032704. The seed only steers the choice of victims.
std::uint32_t seedFromClock()
{
    const auto now = boost::posix_time::microsec_clock::universal_time();
    return static_cast<std::uint32_t>(now.time_of_day().total_microseconds());
}

// Limits on scans_ before a worker parks. Starting from scans_ 0, the 34th empty scan in a row
// parks an idle worker and the 1026th a joining one, which keeps looking longer because its task
// may end at any moment.
constexpr int IDLE_SCANS = 32;
constexpr int IDLE_SCANS_JOINING = 1024;
constexpr int MAX_RUNNING_SUBMISSIONS = 5;

} // namespace

// Runs inside the pool's constructor, so it may read only what is initialised by then: the
// barrier's address, the active count's address and the parallelism. The distribution includes
// both ends: 4 workers give indexes 0 to 3.
ForkJoinWorkerThread::ForkJoinWorkerThread(ForkJoinPool* pool)
    : pool_(pool),
      poolBarrier_(pool->poolBarrier()),
      activeCount_(pool->activeCountPointer()),
      parallelism_(pool->parallelism()),
      victimGenerator_(seedFromClock()),
      victimDistribution_(0, pool->parallelism() - 1)
{
    // rings_ keeps each ring this deque has used and queue_ points to the newest. Outgrown rings
    // have to stay, since a thief may have loaded the pointer just before the switch.
    rings_.push_back(std::make_unique<TaskRing>(INITIAL_CAPACITY));
    queue_.store(rings_.back().get(), std::memory_order_release);
    HM_LOG(FJ_NOTICE, "FJ worker ctor ", formatPointer(this));
}

ForkJoinWorkerThread::~ForkJoinWorkerThread()
{
    HM_LOG(FJ_NOTICE, "FJ worker dtor ", formatPointer(this), ", max stack ", maxStack_);
}

// For code that must be on a worker: on any other thread this is a fatal assertion. Callers that
// may be outside the pool use currentOrNull.
ForkJoinWorkerThread* ForkJoinWorkerThread::current()
{
    ForkJoinWorkerThread* me = myThread().get();
    if (!me)
        fatalAssert("myThread.get()", __FILE__, __LINE__);
    return me;
}

ForkJoinWorkerThread* ForkJoinWorkerThread::currentOrNull() noexcept
{
    return myThread().get();
}

// Wakes workers parked in a join so that they check their task again. On a thread that is no
// worker it does nothing, as there is no barrier to reach from there.
void ForkJoinWorkerThread::signalTaskCompletion()
{
    ForkJoinWorkerThread* me = myThread().get();
    if (!me)
        return;
    HM_LOG(FJ_INFO, "signalTaskCompletion [poolBarrier.signal()]");
    me->poolBarrier_->signal();
}

// The state only rises: a request for the current or a lower state changes nothing, so a late
// request to stop cannot undo a later state.
void ForkJoinWorkerThread::raiseRunState(int state) noexcept
{
    int s = runState_.load(std::memory_order_seq_cst);
    while (s < state && !runState_.compare_exchange_weak(s, state, std::memory_order_seq_cst)) {
    }
}

void ForkJoinWorkerThread::execTask(const TaskPtr& task)
{
    HM_LOG(FJ_NOTICE, "ForkJoinWorkerThread(", index_, ")::execTask ", formatPointer(task.get()));
    task->exec();
    HM_LOG(FJ_NOTICE, "ForkJoinWorkerThread(", index_, ")::execTask ", formatPointer(task.get()), " done");
}

void ForkJoinWorkerThread::startHolding(boost::shared_ptr<ForkJoinPool> pool, int priority)
{
    // Both references are set before start, because the new thread may reach run() at once and
    // moves them out there. If start throws they have to be dropped: selfHold_ points to its own
    // object and would keep it alive for good.
    poolHold_ = std::move(pool);
    selfHold_ = shared_from_this();
    try {
        start(priority);
    } catch (...) {
        poolHold_.reset();
        selfHold_.reset();
        throw;
    }
}

void ForkJoinWorkerThread::run()
{
    // The references move from the fields into locals, so that they end with this function. The
    // fallbacks serve a thread that was started without startHolding.
    boost::shared_ptr<ForkJoinPool> poolRef = poolHold_ ? std::move(poolHold_) : pool_->shared_from_this();
    myThread().reset(this);
    boost::shared_ptr<ForkJoinWorkerThread> selfRef = selfHold_ ? std::move(selfHold_) : shared_from_this();
    HM_LOG(FJ_ALERT, "Start FJ thread ", formatPointer(this), " runState ", runState());

    std::exception_ptr failure;
    try {
        // The state is read between tasks, so a task that is already executing is not cut short by
        // this test.
        while (runState() == RUNNING) {
            if (TaskPtr task = getTask())
                execTask(task);
            else
                onEmptyScan(0);
        }
        // Reached when the loop ends normally; what is still queued is cancelled, not run. After
        // an exception this step is skipped and onTermination clears the deque.
        drainTasks();
    } catch (const boost::unknown_exception&) {
        // This handler has to precede the one for std::exception, from which
        // boost::unknown_exception also derives.
        HM_LOG(FJ_EMERGENCY, "FJ thread run ", formatPointer(this), " caught unk::ex");
        failure = std::current_exception();
    } catch (const std::exception& e) {
        HM_LOG(FJ_EMERGENCY, "FJ thread run ", formatPointer(this), " caught std::ex ", e.what());
        failure = std::current_exception();
    } catch (const boost::thread_interrupted&) {
        // failure stays null here, so an interrupted worker ends as a normal one.
        HM_LOG(FJ_ALERT, "FJ thread run ", formatPointer(this), " thread int");
    } catch (const boost::exception&) {
        HM_LOG(FJ_EMERGENCY, "FJ thread run ", formatPointer(this), " caught boost::ex");
        failure = std::current_exception();
    } catch (...) {
        HM_LOG(FJ_EMERGENCY, "FJ thread run ", formatPointer(this), " caught ...");
        failure = std::current_exception();
    }

    // A failure rethrown here leaves the thread and takes the fatal panic path.
    onTermination(failure);
    HM_LOG(FJ_EMERGENCY, "End FJ thread ", formatPointer(this), " runState ", runState());
    // Cleared only after onTermination: the last worker may call terminate from there, which finds
    // it through currentOrNull and so does not join its own thread.
    myThread().reset();
    // The pool may go with the last of these; nothing of this object is used after.
    selfRef.reset();
    poolRef.reset();
}

// The order matters: the worker's newest task first, then the oldest of another worker, and a new
// submission only when no queued task was found. Joins search here too, so a joining worker may
// start a whole submission on top of its current stack.
TaskPtr ForkJoinWorkerThread::getTask()
{
    HM_LOG(FJ_DEBUG, "getTask looking for work");
    if (TaskPtr t = popTask())
        return t;
    if (TaskPtr t = getStolenTask())
        return t;
    return getSubmission();
}

boost::shared_ptr<Submission> ForkJoinWorkerThread::getSubmission()
{
    HM_LOG(FJ_DEBUG, "getSubmission starting");
    SubmissionQueue& queue = pool_->submissions();
    while (queue.notEmpty()) {
        // The slot is taken before the queue is polled, so that workers polling at the
        // same time cannot run more than five between them.
        if (!pool_->reserveSubmissionSlot(MAX_RUNNING_SUBMISSIONS))
            break;
        // A nonzero scans_ means this worker is not in the active count, so it adds itself before
        // it polls. If the poll then yields nothing, scans_ stays 0 and the next onEmptyScan takes
        // the worker off again.
        while (scans_.load(std::memory_order_relaxed) != 0) {
            int c = activeCount_->load(std::memory_order_seq_cst);
            if (activeCount_->compare_exchange_strong(c, c + 1, std::memory_order_seq_cst))
                scans_.store(0, std::memory_order_relaxed);
        }
        boost::shared_ptr<Submission> s = queue.poll();
        // begin() has to succeed before the submission is handed out; otherwise the slot goes back
        // and the loop tries the next one.
        if (s && s->begin()) {
            HM_LOG(FJ_INFO, "getSubmission returns ", formatPointer(s.get()));
            return s;
        }
        // Nothing left, or a submission already completed as cancelled.
        pool_->releaseSubmissionSlot();
    }
    HM_LOG(FJ_DEBUG, "getSubmission returns NULL");
    return {};
}

// One step of backing off. The first empty scan takes the worker off the active count, the next
// ones only count, and past the limit it parks. context is 0 from the main loop and 1 from a join.
void ForkJoinWorkerThread::onEmptyScan(int context)
{
    const int scans = scans_.load(std::memory_order_relaxed);
    HM_LOG(FJ_DEBUG, "onEmptyScan ", formatPointer(this), " context=", context, " scans=", scans);
    if (scans == 0) {
        scans_.store(1, std::memory_order_relaxed);
        activeCount_->fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    if (scans <= IDLE_SCANS || (context == 1 && scans <= IDLE_SCANS_JOINING)) {
        scans_.store(scans + 1, std::memory_order_relaxed);
        return;
    }
    // Back to 1 and not 0: the worker is already off the active count, and from 0 the next empty
    // scan would subtract it a second time.
    scans_.store(1, std::memory_order_relaxed);
    // A worker waiting in a join is not idle: the task it joins runs on.
    if (context == 0 && pool_->runningSubmissions() == 0 && pool_->submissions().isEmpty())
        if (void (*hook)() = pool_->idleHook())
            hook();
    // A stopping pool must not park anyone. The main loop just returns and sees the state for
    // itself, but a join has no such test and could wait forever for its task, so it is broken off
    // by an exception.
    if (runState() < STOPPING)
        lastSignal_ = poolBarrier_->sync(this, lastSignal_);
    else if (context == 1)
        throw boost::thread_interrupted();
}

// Waits for task by working: between, if given, runs before each search while the task is not
// done. The join can return only after the other work it picked up has finished. If the task
// failed, its exception is rethrown here.
void ForkJoinWorkerThread::doQuietlyJoinTask(const TaskPtr& task, const std::function<void()>& between)
{
    HM_ASSERT(task);
    for (;;) {
        HM_LOG(FJ_INFO, "doQuietlyJoinTask ", formatPointer(this), " join ", formatPointer(task.get()));
        // Done first: the exception is stored before the task is set done, so a task seen
        // done shows its exception too; the other order misses a thief's failure that
        // lands between the two reads.
        if (task->isDone()) {
            if (task->hasException()) {
                HM_LOG(FJ_INFO, "doQuietlyJoinTask ", formatPointer(this), " join ", formatPointer(task.get()),
                       " rethrow");
                BasicForkJoinTask::rethrowJoined(*task);
            }
            HM_LOG(FJ_INFO, "doQuietlyJoinTask ", formatPointer(this), " join ", formatPointer(task.get()),
                   " done, returning");
            return;
        }
        if (between)
            between();
        // A task forked last and not stolen is the newest in this deque, so the search usually
        // finds the joined task itself and runs it in place.
        if (TaskPtr other = getTask()) {
            HM_LOG(FJ_INFO, "doQuietlyJoinTask ", formatPointer(this), " getTask found ", formatPointer(other.get()));
            execTask(other);
        } else {
            onEmptyScan(1);
        }
    }
}

void ForkJoinWorkerThread::joinTask(const boost::shared_ptr<RecursiveAction>& task,
                                    const std::function<void()>& between)
{
    doQuietlyJoinTask(task, between);
    // Reached only if the task ended without an exception, since the join above rethrows one.
    task->getRawResult();
}

// Waits without starting other work and without looking at the task's exception, unlike joinTask.
void ForkJoinWorkerThread::awaitDone(const TaskPtr& task)
{
    HM_LOG(FJ_INFO, "awaitDone ", formatPointer(this), " ", formatPointer(task.get()));
    // What is still queued here is dropped, not started: the pool is stopping.  What a
    // thief runs ends by itself (its own joins follow the same rule), so yielding
    // until then cannot hang.
    while (!task->isDone()) {
        if (TaskPtr queued = popTask())
            queued->cancel();
        else
            std::this_thread::yield();
    }
}

void ForkJoinWorkerThread::onTermination(std::exception_ptr e)
{
    HM_LOG(FJ_NOTICE, "onTermination ", formatPointer(this));
    try {
        // Only a worker still counted as active is subtracted, for instance one that ended out of
        // a running task; for the others onEmptyScan did it already.
        if (scans_.load(std::memory_order_relaxed) == 0) {
            scans_.store(1, std::memory_order_relaxed);
            activeCount_->fetch_sub(1, std::memory_order_seq_cst);
        }
        cancelQueuedTasks();
        raiseRunState(ENDED);
    } catch (...) {
        HM_LOG(FJ_EMERGENCY, "EXCEPTION");
    }
    // Outside the try block on purpose: this call rethrows a failure, which has to leave the
    // thread. The lines after it then do not run.
    pool_->workerTerminated(this, e);
    pool_->addStackUsage(maxStack_);
    HM_LOG(FJ_NOTICE, "onTermination done ", formatPointer(this));
}

// ---- the deque ----

void ForkJoinWorkerThread::pushTask(const TaskPtr& task)
{
    HM_ASSERT(task);
    const std::int64_t s = sp_.load(std::memory_order_relaxed);
    TaskRing* ring = queue_.load(std::memory_order_relaxed);
    HM_LOG(FJ_INFO, "pushTask ", formatPointer(task.get()), " on ", formatPointer(this), " in slot ", ring->slotOf(s));
    // At most capacity - 1 tasks are queued: with capacity 8, base 3 and s 10, 7 >= 7 makes the
    // ring grow first. base_ may rise meanwhile, which only leaves more room.
    if (s - base_.load(std::memory_order_seq_cst) >= ring->capacity() - 1) {
        if (ring->capacity() >= MAX_CAPACITY) {
            // A full deque runs the task here rather than lose it or overwrite another.
            HM_LOG(FJ_WARNING, "pushTask ", formatPointer(task.get()), ": deque full, running it at once");
            // A later join finds this task already done.
            execTask(task);
            return;
        }
        rings_.push_back(ring->grow(base_.load(std::memory_order_seq_cst), s));
        ring = rings_.back().get();
        queue_.store(ring, std::memory_order_seq_cst);
        HM_LOG(FJ_NOTICE, "pushTask grew the deque of ", formatPointer(this), " to ", ring->capacity());
    }
    // The slot is filled before sp_ is raised, since a thief that sees the new sp_ reads the slot
    // at once. The ring holds a bare pointer; holdSelf keeps the task alive until whoever takes it
    // calls takeSelf.
    ring->put(s, task->holdSelf());
    sp_.store(s + 1, std::memory_order_seq_cst);
    // Signals only if the deque was empty before this push: base 5 and s 5 signal, base 3 and s 5
    // do not, as two tasks were already there to be found.
    if (s - base_.load(std::memory_order_seq_cst) <= 0)
        poolBarrier_->signal();
}

// Takes the newest task; for the owning thread only, as it writes sp_ without a compare-and-swap.
TaskPtr ForkJoinWorkerThread::popTask()
{
    HM_LOG(FJ_DEBUG, "popTask from ", formatPointer(this), " base=", base_.load(), " sp=", sp_.load());
    const std::int64_t s = sp_.load(std::memory_order_relaxed);
    // Nothing queued: no need to touch the shared indexes at all.
    if (s - base_.load(std::memory_order_seq_cst) <= 0)
        return {};
    const std::int64_t t = s - 1;
    TaskRing* ring = queue_.load(std::memory_order_relaxed);
    BasicForkJoinTask* task = ring->get(t);
    // sp_ is lowered before base_ is read, while a thief reads base_ before sp_. With sequentially
    // consistent order, one of them sees the other's move, so a task cannot be taken twice.
    sp_.store(t, std::memory_order_seq_cst);
    const std::int64_t b = base_.load(std::memory_order_seq_cst);
    // Thieves got there first: with base 5 and sp 6, t is 5; a steal makes base 6, t - b is -1,
    // and sp_ returns to 6, an empty deque.
    if (t - b < 0) {
        sp_.store(b, std::memory_order_seq_cst);
        return {};
    }
    // The last task is contested, so the owner competes on base_ like a thief. With t and b both
    // 5, base_ becomes 6 whoever wins, and sp_ is set to 6 to match.
    if (t == b) {
        const bool won = casBase(b, b + 1);
        sp_.store(b + 1, std::memory_order_seq_cst);
        if (!won)
            return {};
    }
    ring->clearIf(t, task);
    if (!task)
        return {};
    HM_LOG(FJ_INFO, "popTask returning ", formatPointer(task), " from slot ", ring->slotOf(t));
    return task->takeSelf();
}

// Called by a thief on its victim, so the indexes and counters here are the victim's. Takes the
// oldest task. An empty result may also mean a lost race, with tasks still queued.
TaskPtr ForkJoinWorkerThread::tryStealTask()
{
    HM_LOG(FJ_INFO, "tryStealTask from ", formatPointer(this), " base=", base_.load(), " sp=", sp_.load(),
           " scans=", scans_.load(std::memory_order_relaxed));
    const std::int64_t b = base_.load(std::memory_order_seq_cst);
    const std::int64_t s = sp_.load(std::memory_order_seq_cst);
    if (b - s >= 0)
        return {};
    // Read after sp_: a ring at least as new as the push of index b.
    TaskRing* ring = queue_.load(std::memory_order_seq_cst);
    // Read before the exchange on base_, because afterwards the owner may reuse the slot. Until
    // that exchange is won the task may belong to another and must not be touched.
    BasicForkJoinTask* task = ring->get(b);
    HM_LOG(FJ_INFO, "tryStealTask found ", formatPointer(task), " in slot ", ring->slotOf(b),
           " (scans=", scans_.load(std::memory_order_relaxed), ")");
    if (!task) {
        const int failed = failedStealsInScan_.fetch_add(1, std::memory_order_relaxed) + 1;
        HM_LOG(FJ_INFO, "tryStealTask found NULL task in slot ", ring->slotOf(b), " ", failed);
        return {};
    }
    if (!casBase(b, b + 1))
        return {};
    HM_LOG(FJ_INFO, "tryStealTask stealing ", formatPointer(task));
    failedStealsInScan_.store(0, std::memory_order_relaxed);
    // Clears the slot only if it still holds this task; a delayed thief could otherwise wipe out a
    // newer one after the indexes have wrapped around the ring.
    ring->clearIf(b, task);
    task->setStolen();
    return task->takeSelf();
}

// Owner and thieves claim an index through this one exchange, so each index has a single winner.
// expected is a copy: a failure does not change the caller's value.
bool ForkJoinWorkerThread::casBase(std::int64_t expected, std::int64_t next)
{
    HM_LOG(FJ_INFO, "casBase ", formatPointer(this), " ", expected, "->", next);
    return base_.compare_exchange_strong(expected, next, std::memory_order_seq_cst);
}

bool ForkJoinWorkerThread::hasQueuedTasks() const noexcept
{
    return base_.load(std::memory_order_seq_cst) - sp_.load(std::memory_order_seq_cst) < 0;
}

std::int64_t ForkJoinWorkerThread::queuedTaskCount() const noexcept
{
    const std::int64_t n = sp_.load(std::memory_order_seq_cst) - base_.load(std::memory_order_seq_cst);
    // popTask lowers sp_ for a moment, so with base 6 and sp 5 the difference is -1 and counts as
    // 0.
    return n < 0 ? 0 : n;
}

std::int64_t ForkJoinWorkerThread::capacity() const noexcept
{
    return queue_.load(std::memory_order_acquire)->capacity();
}

// Looks for a deque with tasks, from a random start so that thieves spread out. The random pick is
// probed up to 2n times, 8 for 4 workers, then all are tried by index. The answer is a snapshot:
// the tasks may be gone before the steal.
ForkJoinWorkerThread* ForkJoinWorkerThread::randomVictim()
{
    const std::vector<ForkJoinWorkerThread*>& workers = pool_->victims();
    const int n = static_cast<int>(workers.size());
    ForkJoinWorkerThread* chosen = nullptr;
    const int i = victimDistribution_(victimGenerator_);
    if (i < n && workers[i]) {
        for (int k = 0; k < 2 * n && !chosen; ++k)
            if (workers[i]->hasQueuedTasks())
                chosen = workers[i];
    }
    for (int k = 0; k < n && !chosen; ++k)
        if (workers[k] && workers[k]->hasQueuedTasks())
            chosen = workers[k];
    if (chosen)
        HM_LOG(FJ_INFO, "randomVictim returns ", formatPointer(chosen), " base=", chosen->base_.load(),
               " sp=", chosen->sp_.load());
    return chosen;
}

// Gives up only when no deque shows a task; a failed steal leads to a new choice of victim.
TaskPtr ForkJoinWorkerThread::getStolenTask()
{
    HM_LOG(FJ_DEBUG, "getStolenTask looking for work scans=", scans_.load(std::memory_order_relaxed));
    for (;;) {
        ForkJoinWorkerThread* victim = randomVictim();
        if (!victim) {
            HM_LOG(FJ_DEBUG, "getStolenTask returning NULL");
            return {};
        }
        HM_LOG(FJ_INFO, "getStolenTask ", formatPointer(this), " victim ", formatPointer(victim),
               " scans=", scans_.load(std::memory_order_relaxed));
        // An idle thief counts itself active again before it takes work.
        bool active = scans_.load(std::memory_order_relaxed) == 0;
        // Another worker's change of the count makes the exchange fail and the loop read it again.
        // If the victim has run empty meanwhile, the thief stays idle and looks for another.
        while (!active) {
            int c = activeCount_->load(std::memory_order_seq_cst);
            HM_LOG(FJ_INFO, "getStolenTask loop, c=", c);
            if (activeCount_->compare_exchange_strong(c, c + 1, std::memory_order_seq_cst)) {
                scans_.store(0, std::memory_order_relaxed);
                active = true;
            } else if (!victim->hasQueuedTasks()) {
                break;
            }
        }
        if (!active)
            continue;
        TaskPtr t = victim->tryStealTask();
        HM_LOG(FJ_INFO, "getStolenTask stole ", formatPointer(t.get()));
        if (t) {
            HM_LOG(FJ_INFO, "getStolenTask returning ", formatPointer(t.get()));
            return t;
        }
    }
}

// Works from any thread, since it takes tasks at the thieves' end; popTask would collide with the
// owner. A lost race repeats the loop until the deque is empty.
void ForkJoinWorkerThread::cancelQueuedTasks()
{
    while (hasQueuedTasks()) {
        if (TaskPtr t = tryStealTask()) {
            HM_LOG(FJ_EMERGENCY, "cancel task ", formatPointer(t.get()));
            t->cancel();
        }
    }
}

// The owner's counterpart to cancelQueuedTasks: it runs on the worker's own thread and can
// therefore pop.
void ForkJoinWorkerThread::drainTasks()
{
    while (TaskPtr t = popTask())
        t->cancel();
}

} // namespace hm::util::fj

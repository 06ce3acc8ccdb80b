#include "FjTestSupport.h"

#include "util/log/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hm::util::fj {
namespace {

using namespace test;

// Sums a range by halving it: forks the left half, computes the right one itself.
class SumTask : public RecursiveAction {
public:
    SumTask(const std::int64_t* data, std::size_t n) : data_(data), n_(n) {}
    std::int64_t result = 0;

protected:
    void compute() override
    {
        if (n_ <= 64) {
            result = std::accumulate(data_, data_ + n_, std::int64_t(0));
            return;
        }
        boost::shared_ptr<SumTask> left(new SumTask(data_, n_ / 2));
        boost::shared_ptr<SumTask> right(new SumTask(data_ + n_ / 2, n_ - n_ / 2));
        left->fork();
        right->runTask();
        ForkJoinWorkerThread::current()->joinTask(left);
        result = left->result + right->result;
    }

private:
    const std::int64_t* data_;
    std::size_t n_;
};

TEST(ForkJoinPoolTest, ParallelismBelowOneMeansOneWorkerPerProcessor)
{
    for (int requested : {0, -1}) {
        ForkJoinPool pool(requested);
        EXPECT_EQ(pool.parallelism(), static_cast<int>(std::max(1u, boost::thread::hardware_concurrency())));
    }
    ForkJoinPool three(3);
    const auto workers = three.workerSnapshot();
    ASSERT_EQ(workers.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(workers[i]->index(), i);
}

TEST(ForkJoinPoolTest, ParallelRecursiveSumEqualsSerialSum)
{
    std::vector<std::int64_t> data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::int64_t>((i * 2654435761u) % 100003) - 50000;
    const std::int64_t serial = std::accumulate(data.begin(), data.end(), std::int64_t(0));

    for (int workers : {1, 4, 8}) {
        auto pool = startedPool(workers);
        boost::shared_ptr<SumTask> root(new SumTask(data.data(), data.size()));
        pool->submit(root)->awaitInvoke();
        EXPECT_EQ(root->result, serial) << workers << " workers";
        EXPECT_TRUE(root->isDone());
        pool->terminate();
    }
}

// A tree of tasks of random fan-out; every leaf marks its own slot.
class TreeTask : public RecursiveAction {
public:
    TreeTask(std::vector<std::atomic<int>>& hits, std::atomic<long>& runs, std::size_t lo, std::size_t hi)
        : hits_(hits), runs_(runs), lo_(lo), hi_(hi)
    {
    }

protected:
    void compute() override
    {
        runs_.fetch_add(1, std::memory_order_relaxed);
        if (hi_ - lo_ == 1) {
            hits_[lo_].fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const std::size_t fanOut = std::min<std::size_t>(hi_ - lo_, 2 + (lo_ * 7 + hi_) % 3);
        std::vector<boost::shared_ptr<TreeTask>> children;
        for (std::size_t k = 0; k < fanOut; ++k) {
            const std::size_t a = lo_ + (hi_ - lo_) * k / fanOut, b = lo_ + (hi_ - lo_) * (k + 1) / fanOut;
            children.emplace_back(new TreeTask(hits_, runs_, a, b));
            children.back()->fork();
        }
        // Join in either order, so joiners meet both their own and stolen tasks.
        ForkJoinWorkerThread* me = ForkJoinWorkerThread::current();
        if (lo_ % 2)
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                me->joinTask(*it);
        else
            for (const auto& c : children)
                me->joinTask(c);
    }

private:
    std::vector<std::atomic<int>>& hits_;
    std::atomic<long>& runs_;
    std::size_t lo_, hi_;
};

long treeSize(std::size_t lo, std::size_t hi)
{
    if (hi - lo == 1)
        return 1;
    const std::size_t fanOut = std::min<std::size_t>(hi - lo, 2 + (lo * 7 + hi) % 3);
    long n = 1;
    for (std::size_t k = 0; k < fanOut; ++k)
        n += treeSize(lo + (hi - lo) * k / fanOut, lo + (hi - lo) * (k + 1) / fanOut);
    return n;
}

TEST(ForkJoinPoolTest, EveryTaskOfAMillionRunsExactlyOnce)
{
    const std::size_t leaves = kUnderTsan ? 40000 : 1000000;
    std::vector<std::atomic<int>> hits(leaves);
    std::atomic<long> runs{0};
    auto pool = startedPool(8);
    pool->submit(boost::shared_ptr<TreeTask>(new TreeTask(hits, runs, 0, leaves)))->awaitInvoke();
    pool->terminate();

    std::size_t wrong = 0;
    for (const auto& h : hits)
        wrong += h.load() != 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(runs.load(), treeSize(0, leaves));
}

TEST(ForkJoinPoolTest, ForkingBeyondTheDequeSizeLosesNoTask)
{
    for (int workers : {1, 4}) {
        auto pool = startedPool(workers);
        constexpr int n = 3 * 8192;
        std::atomic<int> ran{0};
        std::int64_t capacity = 0;
        runOnPool(pool, [&] {
            std::vector<boost::shared_ptr<FnTask>> tasks;
            for (int i = 0; i < n; ++i) {
                tasks.push_back(fnTask([&] { ran.fetch_add(1); }));
                tasks.back()->fork();
            }
            capacity = ForkJoinWorkerThread::current()->capacity();
            for (const auto& t : tasks)
                ForkJoinWorkerThread::current()->joinTask(t);
        });
        EXPECT_EQ(ran.load(), n) << workers << " workers";
        if (workers == 1) {
            EXPECT_GT(capacity, ForkJoinWorkerThread::INITIAL_CAPACITY);
        }
        pool->terminate();
    }
}

struct Boom : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(ForkJoinPoolTest, AFailedTaskReachesItsJoinerAndItsSubmitter)
{
    auto pool = startedPool(4);
    std::string seenByJoiner;
    auto root = fnTask([&] {
        auto child = fnTask([] { throw std::runtime_error("leaf failed"); });
        child->fork();
        try {
            ForkJoinWorkerThread::current()->joinTask(child);
        } catch (const std::runtime_error& e) {
            seenByJoiner = e.what();
        }
        throw Boom("root failed");
    });
    auto submission = pool->submit(root);
    // The submitter receives the very exception type that the task threw.
    EXPECT_THROW(
        {
            try {
                submission->awaitInvoke();
            } catch (const Boom& e) {
                EXPECT_STREQ(e.what(), "root failed");
                throw;
            }
        },
        Boom);
    EXPECT_EQ(seenByJoiner, "leaf failed");
    EXPECT_TRUE(root->isDone());
    EXPECT_TRUE(submission->isCompleted());
    pool->terminate();
}

TEST(ForkJoinPoolTest, ThePoolKeepsRunningAfterManyFailures)
{
    auto pool = startedPool(4);
    const std::vector<std::function<void()>> failures = {
        [] { throw std::runtime_error("runtime"); },
        [] { throw 42; },
        [] { throw Boom("boom"); },
        [] { throw std::logic_error("logic"); },
    };
    for (int round = 0; round < 20; ++round)
        for (const auto& fail : failures)
            EXPECT_ANY_THROW(runOnPool(pool, fail));
    // Failures inside forked subtasks as well.
    for (int round = 0; round < 20; ++round) {
        EXPECT_THROW(runOnPool(pool,
                               [] {
                                   auto child = fnTask([] { throw Boom("child"); });
                                   child->fork();
                                   ForkJoinWorkerThread::current()->joinTask(child);
                               }),
                     Boom);
    }

    // A waiter may return just before the worker gives its slot back.
    EXPECT_TRUE(eventually([&] { return pool->runningSubmissions() == 0; }));
    EXPECT_EQ(pool->liveWorkers(), 4);
    for (const auto& w : pool->workerSnapshot()) {
        ASSERT_TRUE(w);
        EXPECT_EQ(w->runState(), ForkJoinWorkerThread::RUNNING);
    }
    int ran = 0;
    runOnPool(pool, [&] { ran = 1; });
    EXPECT_EQ(ran, 1);
    pool->terminate();
}

TEST(ForkJoinPoolTest, AtMostFiveSubmissionsRunAtOnce)
{
    auto pool = startedPool(8);
    Gate gate;
    std::atomic<int> running{0}, highest{0};
    std::vector<SubmissionPtr> submissions;
    for (int i = 0; i < 12; ++i) {
        submissions.push_back(pool->submit(fnTask([&] {
            const int now = running.fetch_add(1) + 1;
            int h = highest.load();
            while (now > h && !highest.compare_exchange_weak(h, now)) {
            }
            gate.wait();
            running.fetch_sub(1);
        })));
    }
    ASSERT_TRUE(eventually([&] { return running.load() == 5; }));
    // Give idle workers every chance to start a sixth.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(running.load(), 5);
    gate.open();
    for (const auto& s : submissions)
        s->awaitInvoke();
    EXPECT_EQ(highest.load(), 5);
    EXPECT_EQ(pool->maxSubmissions(), 5);
    EXPECT_TRUE(eventually([&] { return pool->runningSubmissions() == 0; }));
    pool->terminate();
}

// Waits for a submission on a thread of its own.
struct Waiter {
    explicit Waiter(SubmissionPtr s) : submission(std::move(s)), thread([this] {
        submission->awaitInvoke();
        returned = true;
    })
    {
    }
    ~Waiter() { thread.join(); }
    SubmissionPtr submission;
    std::atomic<bool> returned{false};
    std::thread thread;
};

TEST(ForkJoinPoolTest, CancelAllReleasesTheWaitersOfQueuedSubmissions)
{
    auto pool = startedPool(1);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<int> queuedRan{0};
    auto blocker = pool->submit(fnTask([&] {
        started = true;
        gate.wait();
    }));
    ASSERT_TRUE(eventually([&] { return started.load(); }));

    std::vector<std::unique_ptr<Waiter>> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.push_back(std::make_unique<Waiter>(pool->submit(fnTask([&] { queuedRan.fetch_add(1); }))));
    pool->cancelAll();
    // Released while the worker is still busy with the blocker.
    EXPECT_TRUE(eventually([&] {
        for (const auto& w : waiters)
            if (!w->returned)
                return false;
        return true;
    }));
    for (const auto& w : waiters) {
        EXPECT_TRUE(w->submission->isCancelled());
        EXPECT_TRUE(w->submission->isCompleted());
        EXPECT_TRUE(w->submission->task()->isDone());
    }
    gate.open();
    blocker->awaitInvoke();
    EXPECT_FALSE(blocker->isCancelled());
    EXPECT_EQ(queuedRan.load(), 0);

    int ran = 0;
    runOnPool(pool, [&] { ran = 1; });
    EXPECT_EQ(ran, 1);
    pool->terminate();
}

TEST(ForkJoinPoolTest, CancellingSubmissionsQueuedAndRunning)
{
    auto pool = startedPool(1);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<int> queuedRan{0};
    auto running = pool->submit(fnTask([&] {
        started = true;
        gate.wait();
    }));
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    auto queued = pool->submit(fnTask([&] { queuedRan.fetch_add(1); }));

    // A running submission completes at once while its task winds down.
    running->cancel();
    running->cancel();
    EXPECT_TRUE(running->isCompleted());
    EXPECT_EQ(running->task()->cancelCount(), 1);
    running->awaitInvoke();

    // A queued one stays queued; the worker later skips its task and completes it.
    queued->cancel();
    EXPECT_FALSE(queued->isCompleted());
    gate.open();
    queued->awaitInvoke();
    EXPECT_TRUE(queued->isCompleted());
    EXPECT_EQ(queuedRan.load(), 0);
    EXPECT_TRUE(eventually([&] { return pool->runningSubmissions() == 0; }));
    pool->terminate();
}

TEST(ForkJoinPoolTest, TerminateReleasesEveryWaiterAndJoinsEveryThread)
{
    // A sanitizer may start a helper thread of its own with the first thread.
    std::thread([] {}).join();
    const int threadsBefore = threadCount();
    auto pool = startedPool(2);
    Gate gate;
    std::atomic<int> started{0}, queuedRan{0};
    std::atomic<bool> childRunning{false};

    // One submission blocks; the other joins a child that the first worker can't take,
    // so the joiner is helping or parked when the pool stops.
    auto blocker = std::make_unique<Waiter>(pool->submit(fnTask([&] {
        started.fetch_add(1);
        gate.wait();
    })));
    ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
    auto joiner = std::make_unique<Waiter>(pool->submit(fnTask([&] {
        started.fetch_add(1);
        auto child = fnTask([&] {
            childRunning = true;
            gate.wait();
        });
        child->fork();
        ForkJoinWorkerThread::current()->joinTask(child);
    })));
    ASSERT_TRUE(eventually([&] { return started.load() == 2; }));

    std::vector<std::unique_ptr<Waiter>> queued;
    for (int i = 0; i < 3; ++i)
        queued.push_back(std::make_unique<Waiter>(pool->submit(fnTask([&] { queuedRan.fetch_add(1); }))));

    std::thread terminator([&] { pool->terminate(); });
    // The queued ones are released while both workers are still busy.
    EXPECT_TRUE(eventually([&] {
        for (const auto& w : queued)
            if (!w->returned)
                return false;
        return true;
    }));
    gate.open();
    terminator.join();
    blocker.reset();
    joiner.reset();
    for (const auto& w : queued)
        EXPECT_TRUE(w->submission->isCancelled());
    EXPECT_EQ(queuedRan.load(), 0);

    for (const auto& w : pool->workerSnapshot())
        EXPECT_EQ(w->runState(), ForkJoinWorkerThread::ENDED);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(pool->runState(), ForkJoinPool::TERMINATING);

    try {
        pool->submit(fnTask([] {}));
        ADD_FAILURE() << "a terminated pool accepted a task";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("TODO: throw RejectedExecutionException();"), std::string::npos);
    }
    pool->terminate();
}

TEST(ForkJoinPoolTest, WorksWithEveryLogStatementAdmitted)
{
    // The log lines read fields of other threads' tasks and deques.
    auto& group = hm::logging::FacilityGroup::instance();
    const int was = group.level(hm::logging::FJ);
    group.setLevel(hm::logging::FJ, hm::logging::Ridiculous);
    {
        std::vector<std::int64_t> data(20000, 3);
        auto pool = startedPool(4);
        boost::shared_ptr<SumTask> root(new SumTask(data.data(), data.size()));
        pool->submit(root)->awaitInvoke();
        EXPECT_EQ(root->result, 60000);
        EXPECT_THROW(runOnPool(pool, [] { throw Boom("logged"); }), Boom);
        pool->cancelAll();
        pool->terminate();
    }
    group.setLevel(hm::logging::FJ, was);
}

TEST(ForkJoinPoolTest, SubmitRejectsAnEmptyTask)
{
    auto pool = startedPool(1);
    EXPECT_THROW(pool->submit(TaskPtr()), std::logic_error);
    EXPECT_TRUE(pool->submissions().isEmpty());
    pool->terminate();
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(ForkJoinPoolTest, AnIdlePoolParks)
{
    auto pool = startedPool(8);
    // Some work first, so the workers have been through a busy phase.
    runOnPool(pool, [] {
        std::vector<boost::shared_ptr<FnTask>> tasks;
        for (int i = 0; i < 64; ++i) {
            tasks.push_back(fnTask([] {}));
            tasks.back()->fork();
        }
        for (const auto& t : tasks)
            ForkJoinWorkerThread::current()->joinTask(t);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = processCpuSeconds() - before;
    EXPECT_LT(used, 0.1);
    EXPECT_TRUE(pool->poolBarrier()->hasWaiters());
    pool->terminate();
}

// The idle hook of the next test counts its steps on one worker.
std::atomic<std::thread::id> watchedWorker;
std::atomic<int> watchedIdleSteps{0};

void countWatchedIdleSteps()
{
    if (std::this_thread::get_id() == watchedWorker.load())
        ++watchedIdleSteps;
}

// Fault caught: a worker took its pointer to the pool only once its thread ran, so a
// pool let go of right after it started its workers (an engine made for a file that
// then failed to open) could be freed under a thread about to run.
TEST(ForkJoinPoolTest, APoolLetGoOfAtOnceIsHeldByItsWorkers)
{
    for (int i = 0; i < 100; ++i) {
        boost::weak_ptr<ForkJoinPool> weak;
        {
            ForkJoinPoolPtr pool(new ForkJoinPool(2));
            pool->startWorkers();
            weak = pool;
        }
        const ForkJoinPoolPtr again = weak.lock();
        ASSERT_TRUE(again) << "round " << i;
        again->terminate();
    }
}

// Fault caught: a worker that ran out of work while a submission still ran parked
// without its idle step, and nothing woke it once the pool was idle: it kept what the
// step lets go of (a render's scratch memory) until the next submission.  The
// submission ends here by a cancel from outside, so no worker signals anything after it.
TEST(ForkJoinPoolTest, AWorkerParkedWhileWorkRanTakesItsIdleStepOnceThePoolIsIdle)
{
    watchedWorker = std::thread::id();
    watchedIdleSteps = 0;
    ForkJoinPoolPtr pool(new ForkJoinPool(2));
    pool->setIdleHook(&countWatchedIdleSteps);
    pool->startWorkers();
    std::atomic<bool> parked{false}, release{false};
    const auto submission = pool->submit(fnTask([&] {
        // The other worker takes this (this one does not help), then runs out of work
        // and parks while the submission goes on.
        const auto stolen = fnTask([] { watchedWorker = std::this_thread::get_id(); });
        stolen->fork();
        while (!stolen->isDone())
            std::this_thread::yield();
        parked = eventually([&] { return pool->poolBarrier()->hasWaiters(); });
        while (!release)
            std::this_thread::yield();
    }));
    ASSERT_TRUE(eventually([&] { return parked.load(); }));
    EXPECT_EQ(watchedIdleSteps.load(), 0);
    submission->cancel();
    EXPECT_TRUE(eventually([] { return watchedIdleSteps.load() > 0; }));
    release = true;
    submission->awaitInvoke();
    pool->terminate();
}

} // namespace
} // namespace hm::util::fj

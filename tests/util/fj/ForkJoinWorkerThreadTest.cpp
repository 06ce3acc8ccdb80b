/*
 * Checks the worker's task deque from inside a running pool task, where the current thread is the
 * worker that owns the deque. Tasks are forked onto it, then taken back with popTask at the newest
 * end or tryStealTask at the oldest. The cases cover the order of taking, a race for a single
 * task, and cancelling tasks that still wait.
 */
#include "FjTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace hm::util::fj {
namespace {

using namespace test;

TEST(ForkJoinWorkerThreadTest, OwnerTakesNewestFirstThievesOldestFirst)
{
    // With a single worker, busy running this body, no other worker takes the forked tasks or
    // disturbs the exact counts.
    auto pool = startedPool(1);
    runOnPool(pool, [&] {
        ForkJoinWorkerThread* me = ForkJoinWorkerThread::current();
        EXPECT_EQ(ForkJoinWorkerThread::currentOrNull(), me);
        EXPECT_FALSE(me->popTask());

        PoolBarrier* barrier = pool->poolBarrier();
        auto a = fnTask([] {}), b = fnTask([] {}), c = fnTask([] {});
        const std::uint32_t before = barrier->counter();
        a->fork();
        // A push onto an empty deque signals, one onto a non-empty deque does not.
        EXPECT_EQ(barrier->counter(), before + 1);
        b->fork();
        c->fork();
        EXPECT_EQ(barrier->counter(), before + 1);
        EXPECT_EQ(me->queuedTaskCount(), 3);

        // The deque holds a, b, c from oldest to newest, so the pop yields c, the steal a and the
        // last pop b. Only the steal changes the status.
        EXPECT_EQ(me->popTask(), c);
        TaskPtr stolen = me->tryStealTask();
        EXPECT_EQ(stolen, a);
        EXPECT_EQ(a->status(), BasicForkJoinTask::STOLEN);
        EXPECT_EQ(me->popTask(), b);
        EXPECT_EQ(b->status(), BasicForkJoinTask::NEW);
        EXPECT_FALSE(me->popTask());
        EXPECT_FALSE(me->tryStealTask());
        EXPECT_EQ(me->queuedTaskCount(), 0);
        for (const auto& t : {a, b, c})
            t->exec();
    });
    pool->terminate();
}

TEST(ForkJoinWorkerThreadTest, TheLastTaskGoesToExactlyOneTaker)
{
    auto pool = startedPool(1);
    const int rounds = kUnderTsan ? 2000 : 20000;
    int lost = 0, twice = 0;
    runOnPool(pool, [&] {
        ForkJoinWorkerThread* me = ForkJoinWorkerThread::current();
        for (int r = 0; r < rounds; ++r) {
            auto t = fnTask([] {});
            t->fork();
            TaskPtr byThief;
            std::thread thief([&] { byThief = me->tryStealTask(); });
            TaskPtr byOwner = me->popTask();
            // byThief is a plain variable written by the other thread, so it may be read only
            // after this join.
            thief.join();
            lost += !byThief && !byOwner;
            twice += byThief && byOwner;
            EXPECT_EQ(me->queuedTaskCount(), 0);
        }
    });
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    pool->terminate();
}

TEST(ForkJoinWorkerThreadTest, CancelAllCancelsTasksWaitingInDeques)
{
    auto pool = startedPool(1);
    std::atomic<int> ran{0};
    std::vector<boost::shared_ptr<FnTask>> children;
    runOnPool(pool, [&] {
        for (int i = 0; i < 10; ++i) {
            children.push_back(fnTask([&] { ran.fetch_add(1); }));
            children.back()->fork();
        }
        // From outside the pool, as the engine does.
        std::thread([&] { pool->cancelAll(); }).join();
        // The children sat in the deque of this busy worker, so none could start before the
        // cancel.
        for (const auto& c : children)
            ForkJoinWorkerThread::current()->joinTask(c);
    });
    EXPECT_EQ(ran.load(), 0);
    for (const auto& c : children) {
        EXPECT_TRUE(c->isDone());
        EXPECT_TRUE(c->isCancelled());
    }
    pool->terminate();
}

} // namespace
} // namespace hm::util::fj

#include "util/fj/PoolBarrier.h"

#include "util/fj/BasicThread.h"

#include "FjTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace hm::util::fj {
namespace {

using namespace test;

TEST(PoolBarrierTest, NodePoolSizes)
{
    struct Case {
        int hint;
        int size;
    };
    for (const Case c : {Case{0, 1}, Case{1, 4}, Case{3, 16}, Case{4, 16}, Case{8, 32}})
        EXPECT_EQ(NodePool(c.hint).poolSize(), c.size) << "hint " << c.hint;
}

TEST(PoolBarrierTest, SyncWithAnOldCounterPassesStraightThrough)
{
    PoolBarrier barrier(2);
    barrier.signal();
    barrier.poolSignal();
    EXPECT_EQ(barrier.counter(), 2u);
    FnThread idle([](FnThread&) {});
    EXPECT_EQ(barrier.sync(&idle, 0), 2u);
    EXPECT_FALSE(barrier.hasWaiters());
    EXPECT_EQ(barrier.nodePool().inUseCount(), 0);
}

TEST(PoolBarrierTest, OneSignalReleasesEveryParkedThread)
{
    PoolBarrier barrier(2);
    std::atomic<int> back{0};
    auto body = [&](FnThread& self) {
        barrier.sync(&self, 0);
        back.fetch_add(1);
    };
    FnThread a(body), b(body);
    a.start(BasicThread::NORMAL);
    b.start(BasicThread::NORMAL);
    ASSERT_TRUE(eventually([&] { return barrier.nodePool().inUseCount() == 2; }));
    EXPECT_EQ(back.load(), 0);
    // signal releases the later waiter, which passes the wake on to the other.
    barrier.signal();
    a.join();
    b.join();
    EXPECT_EQ(back.load(), 2);
    EXPECT_FALSE(barrier.hasWaiters());
    EXPECT_EQ(barrier.nodePool().inUseCount(), 0);
}

TEST(PoolBarrierTest, NoWaiterIsLostUnderHeavyReuseOfNodes)
{
    // A small node pool, so nodes are reused all the time while releasers walk them.
    PoolBarrier barrier(1);
    const int threads = 6, rounds = kUnderTsan ? 300 : 3000;
    std::atomic<int> finished{0};
    std::vector<std::unique_ptr<FnThread>> waiters;
    for (int i = 0; i < threads; ++i) {
        waiters.push_back(std::make_unique<FnThread>([&](FnThread& self) {
            // Always at the current counter, so every round tries to list and park.
            for (int r = 0; r < rounds && !self.isInterrupted(); ++r)
                barrier.sync(&self, barrier.counter());
            finished.fetch_add(1);
        }));
        waiters.back()->start(BasicThread::NORMAL);
    }
    std::vector<std::thread> signallers;
    for (int k = 0; k < 2; ++k)
        signallers.emplace_back([&, k] {
            for (unsigned n = 0; finished.load() < threads; ++n) {
                std::this_thread::yield();
                if ((n + k) % 16 == 0)
                    barrier.poolSignal();
                else if ((n + k) % 16 == 1)
                    barrier.releaseAll();
                else
                    barrier.signal();
            }
        });
    const bool allDone = eventually([&] { return finished.load() == threads; }, std::chrono::seconds(60));
    EXPECT_TRUE(allDone) << finished.load() << " of " << threads << " threads finished";
    if (!allDone)
        for (auto& w : waiters)
            w->interrupt();
    for (auto& w : waiters)
        w->join();
    finished = threads;
    for (auto& s : signallers)
        s.join();
    barrier.releaseAll();
    EXPECT_FALSE(barrier.hasWaiters());
    EXPECT_EQ(barrier.nodePool().inUseCount(), 0);
}

TEST(PoolBarrierTest, ANodeIsNotReusedWhileItIsStillListed)
{
    // One node only.  A waiter that is interrupted leaves its node listed; a second
    // waiter must not claim that node (it would link it to itself) before a releaser
    // has taken it off the list.
    PoolBarrier barrier(0);
    ASSERT_EQ(barrier.nodePool().poolSize(), 1);
    std::atomic<bool> aBack{false}, bBack{false};
    FnThread a([&](FnThread& self) {
        barrier.sync(&self, barrier.counter());
        aBack = true;
    });
    a.start(BasicThread::NORMAL);
    ASSERT_TRUE(eventually([&] { return barrier.hasWaiters(); }));
    a.interrupt();
    a.join();
    EXPECT_TRUE(aBack.load());
    EXPECT_TRUE(barrier.hasWaiters());

    FnThread b([&](FnThread& self) {
        barrier.sync(&self, barrier.counter());
        bBack = true;
    });
    b.start(BasicThread::NORMAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Takes a's node off the list; b may then claim it and park.
    barrier.releaseAll();
    ASSERT_TRUE(eventually([&] { return barrier.hasWaiters() || bBack.load(); }));
    barrier.signal();
    b.join();
    EXPECT_TRUE(bBack.load());
    EXPECT_FALSE(barrier.hasWaiters());
    EXPECT_EQ(barrier.nodePool().inUseCount(), 0);
}

} // namespace
} // namespace hm::util::fj

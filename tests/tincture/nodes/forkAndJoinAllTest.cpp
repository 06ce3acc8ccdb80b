#include "util/fj/FjTestSupport.h"

#include "tincture/nodes/forkAndJoinAll.h"

#include <boost/thread/exceptions.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hm {
namespace {

using namespace util::fj;
using namespace util::fj::test;

TEST(forkAndJoinAllTest, TasksSweptFromTheDequeAreCountedAndFailAWholeTile)
{
    const ForkJoinPoolPtr pool = startedPool(1);
    // One worker, no thief: the last task forked runs first and sweeps the others away.
    std::atomic<int> ran{0};
    const auto makeTasks = [&ran] {
        std::vector<boost::shared_ptr<FnTask>> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.push_back(fnTask([&ran] { ++ran; }));
        tasks.push_back(fnTask([&ran] {
            ++ran;
            ForkJoinWorkerThread::current()->cancelQueuedTasks();
        }));
        return tasks;
    };
    std::size_t cancelled = 0;
    runOnPool(pool, [&] { cancelled = forkAndJoinAll(makeTasks(), 8, [](std::size_t, FnTask&) {}, [] {}); });
    EXPECT_EQ(cancelled, 3u);
    EXPECT_EQ(ran, 1);

    try {
        runOnPool(pool, [&] { forkAndJoinWhole(makeTasks()); });
        FAIL() << "a tile with missing parts passed";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("tile incomplete"), std::string::npos) << e.what();
    }
    pool->terminate();
}

TEST(forkAndJoinAllTest, ASlowFirstTaskHoldsBackNoOthersWithinTwoWindows)
{
    const ForkJoinPoolPtr pool = startedPool(2);
    constexpr int kOthers = 3;
    Gate stolen;
    std::atomic<int> done{0};
    std::atomic<bool> sawAll{false};
    std::vector<boost::shared_ptr<FnTask>> tasks{fnTask([&] {
        stolen.open();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (done < kOthers && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        sawAll = done == kOthers;
    })};
    for (int i = 0; i < kOthers; ++i)
        tasks.push_back(fnTask([&done] { ++done; }));
    // The first task runs on the other worker; the window of two must move past it,
    // as far as two windows reach.
    runOnPool(pool, [&] {
        const auto firstStolen = [&](std::size_t i, FnTask&) {
            if (i == 0)
                stolen.wait();
        };
        forkAndJoinAll(tasks, 2, firstStolen, [] {});
    });
    EXPECT_TRUE(sawAll);
    EXPECT_EQ(done, kOthers);
    pool->terminate();
}

TEST(forkAndJoinAllTest, AnInterruptedJoinerWaitsForTheTaskAThiefRuns)
{
    const ForkJoinPoolPtr pool = startedPool(2);
    Gate stolen, release;
    std::atomic<bool> joinerLeft{false}, leftBeforeTheTask{false};
    const auto slow = fnTask([&] {
        stolen.open();
        release.wait();
        leftBeforeTheTask = joinerLeft.load();
    });
    pool->submit(fnTask([&] {
        try {
            // Held until the other worker has stolen the task, so this one cannot run it.
            forkAndJoinAll(std::vector{slow}, 1, [&](std::size_t, FnTask&) { stolen.wait(); }, [] {});
        } catch (const boost::thread_interrupted&) {
            joinerLeft = true;
            throw;
        }
        joinerLeft = true;
    }));
    stolen.wait();
    std::thread stopper([&] { pool->terminate(); });
    // The joiner's interruption comes within a few thousand empty scans, long before.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.open();
    stopper.join();
    EXPECT_TRUE(joinerLeft);
    EXPECT_FALSE(leftBeforeTheTask);
}

} // namespace
} // namespace hm

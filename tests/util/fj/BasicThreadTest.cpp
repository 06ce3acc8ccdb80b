/*
 * Checks the thread class below the pool's workers: how park, unpark and interrupt act together,
 * how priorities become nice values, and that an exception leaving the body ends the process. The
 * bodies are lambdas run through FnThread, which hands them the thread so that they can park it.
 */
#include "util/fj/BasicThread.h"

#include "FjTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace hm::util::fj {
namespace {

using namespace test;

TEST(BasicThreadTest, APermitDoesNotAccumulate)
{
    std::atomic<int> parks{0};
    // Of the three parks, the first uses the permit left before the start, the second needs the
    // later unpark, and the third returns because of the interrupt, which makes 3 in the end.
    FnThread t([&](FnThread& self) {
        for (int i = 0; i < 3; ++i) {
            self.park();
            parks.fetch_add(1);
        }
    });
    t.unpark();
    t.unpark();
    t.start(BasicThread::NORMAL);
    ASSERT_TRUE(eventually([&] { return parks.load() == 1; }));
    // Two unparks before the park count as one permit.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(parks.load(), 1);
    t.unpark();
    ASSERT_TRUE(eventually([&] { return parks.load() == 2; }));
    // An interrupted thread sleeps in park no more.
    t.interrupt();
    t.join();
    // A second join on a finished thread must simply return.
    t.join();
    EXPECT_EQ(parks.load(), 3);
    EXPECT_TRUE(t.isInterrupted());
}

int niceOfThisThread()
{
    errno = 0;
    // On Linux, PRIO_PROCESS with a thread id reads the nice value of that one thread.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(BasicThreadTest, PrioritiesMapOntoNiceValues)
{
    const int inherited = niceOfThisThread();
    struct Case {
        int priority;
        int nice;
    };
    // Priorities 3, 7 and -1 all give nice 0, so a value without a mapping of its own falls back
    // to the normal one.
    for (const Case c : {Case{3, 0}, Case{7, 0}, Case{-1, 0}, Case{4, 5}, Case{5, 19}, Case{1, -10}}) {
        // 1000 lies outside the range of nice values, so a body that did not run cannot pass by
        // chance.
        int seen = 1000;
        FnThread t([&](FnThread&) { seen = niceOfThisThread(); });
        t.start(c.priority);
        t.join();
        EXPECT_EQ(BasicThread::niceFor(c.priority), c.nice);
        // Lowering the nice value needs rights; without them the thread keeps its own.
        if (c.nice >= inherited)
            EXPECT_EQ(seen, c.nice) << "priority " << c.priority;
        else
            EXPECT_TRUE(seen == c.nice || seen == inherited) << "priority " << c.priority << " nice " << seen;
    }
}

TEST(BasicThreadDeathTest, AnExceptionLeavingTheThreadIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FnThread t([](FnThread&) { throw std::runtime_error("escaped"); });
            t.start(BasicThread::NORMAL);
            t.join();
        },
        ::testing::ExitedWithCode(1), "escaped");
}

} // namespace
} // namespace hm::util::fj

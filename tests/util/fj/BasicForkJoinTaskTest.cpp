/*
 * Checks the life of a single task, mostly by calling exec, cancel and setException straight from
 * the test, without a pool. CountingTask counts the runs of its hooks, which tells a cancel that
 * took effect from one that came too late, and work that ran from work that was skipped. The death
 * tests cover what fork demands: it is called on a worker thread, and a shared pointer owns the
 * task.
 */
#include "FjTestSupport.h"

#include <gtest/gtest.h>

#include "util/fj/TaskCancelled.h"

#include <boost/thread/exceptions.hpp>

#include <sstream>
#include <stdexcept>

namespace hm::util::fj {
namespace {

using namespace test;

class CountingTask : public RecursiveAction {
public:
    // Plain ints are enough even for the test with several threads: onCancel is expected to run on
    // one of them only, and the counts are read after the joins.
    int computes = 0;
    int cancels = 0;
    bool fail = false;

protected:
    void compute() override
    {
        ++computes;
        if (fail)
            throw std::out_of_range("out");
    }
    void onCancel() override { ++cancels; }
};

boost::shared_ptr<CountingTask> countingTask()
{
    return boost::shared_ptr<CountingTask>(new CountingTask);
}

TEST(BasicForkJoinTaskTest, CancelRunsOnCancelOnceAndDoneIsFinal)
{
    auto t = countingTask();
    t->cancel();
    t->cancel();
    EXPECT_TRUE(t->isDone());
    EXPECT_EQ(t->cancels, 1);
    EXPECT_EQ(t->cancelCount(), 1);

    // A task that is already done is not counted as cancelled again.
    auto finished = countingTask();
    finished->exec();
    // The cancel comes after the task is done, so it neither counts nor calls onCancel.
    finished->cancel();
    EXPECT_EQ(finished->cancelCount(), 0);
    EXPECT_EQ(finished->cancels, 0);

    // Neither a thief nor the submission queue can make a done task look undone.
    t->setStolen();
    EXPECT_TRUE(t->isDone());
}

TEST(BasicForkJoinTaskTest, ExecSkipsTheWorkOfACancelledTask)
{
    auto t = countingTask();
    t->cancel();
    // A worker can still take a task that was cancelled while it waited in a queue, so exec has to
    // cope with one that is already done.
    t->exec();
    EXPECT_EQ(t->computes, 0);
    EXPECT_TRUE(t->isDone());
}

TEST(BasicForkJoinTaskTest, ExecStoresAFailureAndSetsTheTaskDone)
{
    auto t = countingTask();
    t->fail = true;
    // exec keeps the exception in the task for whoever awaits it. If it escaped, it would unwind
    // the thread that runs the task.
    EXPECT_NO_THROW(t->exec());
    EXPECT_TRUE(t->isDone());
    ASSERT_TRUE(t->hasException());
    EXPECT_THROW(std::rethrow_exception(t->exception()), std::out_of_range);
}

// Neither a cancel nor a failure reaches the terminal: the failure is the awaiter's to
// tell, in words, and the log has the task's line.
TEST(BasicForkJoinTaskTest, AStoredFailureStaysOffTheTerminal)
{
    // Neither boost::thread_interrupted nor the int derives from std::exception, so a handler for
    // that type alone would miss both rows.
    struct Case {
        const char* name;
        std::exception_ptr error;
    };
    const Case cases[] = {
        {"cancelled", std::make_exception_ptr(TaskCancelled("graph run cancelled: 3 of 9 tiles computed"))},
        {"pool stopping", std::make_exception_ptr(boost::thread_interrupted())},
        {"failure", std::make_exception_ptr(std::runtime_error("no memory for tile 2'7\nat all"))},
        {"no standard exception", std::make_exception_ptr(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = countingTask();
        testing::internal::CaptureStderr();
        t->setException(c.error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(t->hasException());
        // Equal exception_ptr values refer to the same exception object, so the awaiter gets what
        // was stored and not a substitute.
        EXPECT_EQ(t->exception(), c.error);
    }
}

TEST(BasicForkJoinTaskTest, ALaterExceptionReplacesAnEarlierOne)
{
    auto t = countingTask();
    t->setException(std::make_exception_ptr(std::runtime_error("first")));
    t->setException(std::make_exception_ptr(std::logic_error("second")));
    EXPECT_THROW(std::rethrow_exception(t->exception()), std::logic_error);
}

TEST(BasicForkJoinTaskTest, CancelFromManyThreadsCancelsOnce)
{
    // A race between cancels shows only now and then, so it is tried 20 times, each time with a
    // new task.
    for (int round = 0; round < 20; ++round) {
        auto t = countingTask();
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] { t->cancel(); });
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(t->cancels, 1);
        EXPECT_TRUE(t->isDone());
    }
}

TEST(BasicForkJoinTaskDeathTest, ForkOutsideAWorkerIsFatal)
{
    // In this style gtest runs the test binary anew for the child instead of only forking, which
    // matters in a program that has had other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(countingTask()->fork(), ::testing::ExitedWithCode(1), "myThread\\.get\\(\\)");
}

TEST(BasicForkJoinTaskDeathTest, ForkOfATaskNoSharedPointerOwnsIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs on a real worker, so the check for a worker thread passes and the one for the
    // owner is reached. The task comes from a bare new, so no shared pointer leads back to it.
    EXPECT_EXIT(runOnPool(startedPool(1), [] { (new CountingTask)->fork(); }), ::testing::ExitedWithCode(1),
                "p\\.get\\(\\) == this");
}

} // namespace
} // namespace hm::util::fj

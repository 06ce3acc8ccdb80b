#include "FjTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace hm::util::fj {
namespace {

using namespace test;

class ProbeTask : public RecursiveAction {
public:
    int computes = 0;
    int cancels = 0;

protected:
    void compute() override { ++computes; }
    void onCancel() override { ++cancels; }
};

// A submission whose holder's cancel lets the test act between the flag and the
// task's cancel.
class WindowedSubmission : public Submission {
public:
    using Submission::Submission;
    std::function<void()> inWindow;

protected:
    void cancelFlagged() override
    {
        if (inWindow)
            inWindow();
    }
};

TEST(SubmissionTest, ATaskSkippedInTheCancelWindowHearsOfItsCancel)
{
    // The workers never start: this thread plays the worker that has just taken the
    // submission, and it runs inside the holder's cancel.
    const ForkJoinPoolPtr pool(new ForkJoinPool(1));
    const boost::shared_ptr<ProbeTask> task(new ProbeTask);
    const boost::shared_ptr<WindowedSubmission> s(new WindowedSubmission(task, pool.get()));
    ASSERT_TRUE(pool->reserveSubmissionSlot(5));
    ASSERT_TRUE(s->begin());
    s->inWindow = [&s] { s->exec(); };
    s->cancel();
    s->inWindow = nullptr;

    EXPECT_EQ(task->computes, 0);
    EXPECT_EQ(task->cancels, 1);
    EXPECT_TRUE(task->isDone());
    EXPECT_TRUE(s->isCompleted());
    EXPECT_EQ(pool->runningSubmissions(), 0);
    s->awaitInvoke();
}

} // namespace
} // namespace hm::util::fj

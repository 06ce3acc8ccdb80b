/*
 * Runs batches against a real engine and judges them by the calls a recording watcher receives. A
 * job given to start() goes to the engine at once, or waits in the batch while hold is set until
 * unhold() passes it on. Reports also come from worker threads, so tests that run jobs wait for
 * the engine to go idle and then for the queue-emptied call before the final counts. Where a job
 * must still be queued or running, the test swaps the four-worker engine for one worker and blocks
 * it at a gate.
 */
#include "EngineFixture.h"

#include "tincture/Batch.h"
#include "util/fj/Submission.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace hm {
namespace {

using test::Call;
using test::EngineFixture;
using test::Gate;
using test::WatcherCall;

class BatchTest : public EngineFixture {
protected:
    // Keeps repeats, so a job submitted twice would appear twice and fail the comparison with the
    // expected list.
    std::vector<Engine::TaskPtr> submittedOrder() const
    {
        std::vector<Engine::TaskPtr> out;
        for (const WatcherCall& c : watcher.calls())
            if (c.call == Call::Submitted)
                out.push_back(c.task);
        return out;
    }
};

TEST_F(BatchTest, AHeldBatchSubmitsNothingUntilReleasedThenInStartOrderOnce)
{
    BatchPtr batch = engine->newBatch();
    batch->hold = true;
    const std::vector<Engine::TaskPtr> jobs{job(), job(2), job()};
    for (const auto& j : jobs)
        batch->start(j);
    EXPECT_TRUE(watcher.calls().empty());
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
    EXPECT_TRUE(batch->submissions().empty());

    batch->unhold();
    EXPECT_FALSE(batch->hold);
    // Checked without waiting: the submitted reports have arrived by the time unhold() returns.
    EXPECT_EQ(submittedOrder(), jobs);
    EXPECT_EQ(batch->submissions().size(), 3u);
    // Released again, and started while open: no job goes to the engine twice.
    batch->unhold();
    auto later = job();
    batch->start(later);
    batch->unhold();
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    std::vector<Engine::TaskPtr> expected = jobs;
    expected.push_back(later);
    EXPECT_EQ(submittedOrder(), expected);
    EXPECT_EQ(watcher.count(Call::Done), 4);
    EXPECT_EQ(batch->submissions().size(), 4u);
}

TEST_F(BatchTest, CancelBeforeUnholdSubmitsNothing)
{
    BatchPtr batch = engine->newBatch();
    batch->hold = true;
    batch->start(job());
    batch->start(job());
    batch->cancel();
    // The cancel dropped the held jobs for good, so releasing the batch finds nothing to submit.
    batch->unhold();
    EXPECT_TRUE(batch->isCancelled());
    EXPECT_TRUE(watcher.calls().empty());
    EXPECT_TRUE(batch->submissions().empty());
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
}

TEST_F(BatchTest, CancellingABatchReportsEveryJobCancelled)
{
    stopEngine();
    // Must come before any job is made, since each job takes its context from the current engine.
    startEngine(1);
    const std::thread::id me = std::this_thread::get_id();
    Gate holding, release;
    BatchPtr batch = engine->newBatch();
    auto running = blockingJob(holding, release);
    batch->start(running);
    // Once the gate opens, the only worker is inside the running job, so the three started next
    // are sure to stay queued.
    holding.wait();
    const std::vector<Engine::TaskPtr> queued{job(), job(), job()};
    for (const auto& j : queued)
        batch->start(j);

    batch->cancel();
    // The queued jobs at once, on this thread; the running one once it stops.
    for (const auto& j : queued) {
        const std::vector<WatcherCall> c = watcher.callsFor(j);
        // Submitted and Cancelled, with no Started between them.
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c[1].call, Call::Cancelled);
        EXPECT_EQ(c[1].thread, me);
    }
    // Cancelling does not wake a job waiting at the gate; without this, waiting for idle would
    // never end.
    release.open();
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    const std::vector<WatcherCall> r = watcher.callsFor(running);
    // Submitted, Started, Cancelled; the last comes from the worker that was running the job.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].call, Call::Cancelled);
    EXPECT_TRUE(r[2].onWorker);
    EXPECT_EQ(watcher.count(Call::Cancelled), 4);
    EXPECT_EQ(watcher.count(Call::Done), 0);
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
}

TEST_F(BatchTest, CancelPassesOverRefusedJobsAndLeavesFinishedOnesAlone)
{
    BatchPtr batch = engine->newBatch();
    engine->rejectAllNewSubmissions(true);
    batch->start(job());
    engine->rejectAllNewSubmissions(false);
    batch->start(job());
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    ASSERT_EQ(batch->submissions().size(), 2u);
    // A refused job leaves an empty handle in its place, which cancel() has to skip.
    EXPECT_FALSE(batch->submissions()[0]);

    const std::size_t before = watcher.calls().size();
    batch->cancel();
    EXPECT_EQ(watcher.calls().size(), before);

    // A batch that is not held still submits after a cancel.
    auto late = job();
    batch->start(late);
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    EXPECT_EQ(watcher.kindsFor(late), (std::vector<Call>{Call::Submitted, Call::Started, Call::Done}));
}

// Fault caught: a batch holding every job it ran, and with it the job's result image,
// for as long as the batch lives (a library's thumbnails, all through the next render).
TEST_F(BatchTest, ABatchLetsGoOfTheJobsThatEndedAndStillCancelsTheOthers)
{
    stopEngine();
    startEngine(1);
    Gate holding, release;
    BatchPtr batch = engine->newBatch();
    // Started first on a single worker, this job is over by the time the blocking one opens its
    // gate.
    const Engine::TaskPtr ended = job();
    batch->start(ended);
    const Engine::TaskPtr running = blockingJob(holding, release);
    batch->start(running);
    holding.wait();
    {
        // This copy of the handles lives in its own block so that it is gone before the use count
        // is read.
        const auto handles = batch->submissions();
        ASSERT_EQ(handles.size(), 2u);
        ASSERT_TRUE(handles[0]->isCompleted());
    }

    batch->forgetFinished();
    ASSERT_EQ(batch->submissions().size(), 1u);
    EXPECT_EQ(batch->submissions()[0]->task(), running);
    // Held by this test and the watcher's records only.
    const long records = long(watcher.callsFor(ended).size());
    // One reference is the local variable and each watcher record holds another: with Submitted,
    // Started and Done recorded that is 1 + 3 = 4. A reference kept by the batch would make it
    // more.
    EXPECT_EQ(ended.use_count(), 1 + records);

    batch->cancel();
    release.open();
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    EXPECT_EQ(watcher.kindsFor(running), (std::vector<Call>{Call::Submitted, Call::Started, Call::Cancelled}));
}

} // namespace
} // namespace hm

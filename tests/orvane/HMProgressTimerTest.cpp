// The preview's progress display over a real job: nothing for three ticks, then the
// fraction still to do; ticks of a job without tiles yet neither count nor draw.

#include "orvane/gui/qt/HMProgressTimer.h"

#include "tincture/CountingPixelPool.h"
#include "tincture/EngineHarness.h"
#include "tincture/GraphTestNode.h"

#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "tincture/Engine.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/fj/Submission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hm {
namespace {

// Calls timerFired by hand instead of waiting for the timer to fire, so the number of ticks is
// exact.
TEST(HMProgressTimerTest, DrawsTheRemainingFractionFromTheFourthTickOfAJobWithTiles)
{
    const auto pixels = boost::make_shared<test::CountingPixelPool>();
    const auto engine = boost::make_shared<Engine>(pixels, 2);
    test::Gate gate;
    std::atomic<int> running{0};
    {
        auto source = test::makeTestNode("source");
        source->image = Image::createAtOrigin(*pixels, {1024, 512}, ColorModeRGB8());
        auto slow = test::makeTestNode("slow", {source});
        // Each run stays blocked here until the gate opens, which holds the job part-way while the
        // ticks are checked.
        slow->onRun = [&](auto&&...) {
            ++running;
            gate.wait();
        };
        const auto graph = boost::make_shared<NodeGraph>("slow", slow);
        const auto job = boost::make_shared<GraphRunnerTask>(graph, engine->newGraphRunnerContext());

        HMModuleHeaderFooter strip;
        // A marker value: as long as the strip still reads 0.5, the timer has drawn nothing on it.
        strip.setProgress(0.5f);
        HMProgressTimer timer;
        timer.setProgressWidget(&strip);
        timer.setTask(job);

        // Not yet run: 0 tiles of 0.  No tick counts, nothing is drawn.
        for (int i = 0; i < 6; ++i)
            timer.timerFired();
        EXPECT_EQ(timer.ticks(), 0);
        EXPECT_EQ(strip.progress(), 0.5f);

        const auto submission = engine->submit(job);
        // Waits for two runs of slow to be held at the gate, so that the counts read next do not
        // move before the fourth tick is compared with them.
        while (running.load() < 2)
            std::this_thread::yield();
        const auto [total, done] = job->progress();
        ASSERT_GT(total, 0);
        for (int i = 1; i <= 3; ++i) {
            timer.timerFired();
            EXPECT_EQ(strip.progress(), 0.5f) << "tick " << i;
        }
        timer.timerFired();
        EXPECT_EQ(timer.ticks(), 4);
        // With 8 tiles and 2 done, say, the strip would show 1 - 2/8 = 0.75.
        EXPECT_FLOAT_EQ(strip.progress(), 1.0f - float(done) / float(total));

        timer.stopQuerying();
        EXPECT_EQ(strip.progress(), 0.0f);
        EXPECT_FALSE(timer.isActive());
        // The gate must open before the wait, or the blocked runs would not end and awaitInvoke
        // would not return. Waiting lets the job finish before the strip, the timer and the graph
        // go out of scope.
        gate.open();
        submission->awaitInvoke();
    }
    engine->shutdownNow();
}

} // namespace
} // namespace hm

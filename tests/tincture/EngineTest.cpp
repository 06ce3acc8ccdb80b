#include "EngineFixture.h"
#include "MessageOf.h"

#include "tincture/AvailableBlueprints.h"
#include "tincture/Blueprint.h"
#include "tincture/BlueprintFactory.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/nodes/filter/ScratchBlock.h"
#include "util/fj/FjTestSupport.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/Submission.h"

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hm {
namespace {

using test::Call;
using test::GraphTestNode;
using test::makeTestNode;
using test::EngineFixture;
using test::Gate;
using test::WatcherCall;

class EngineTest : public EngineFixture {
protected:
    // Restarts with one worker and holds it inside a blocking job, with a second job
    // queued behind it; returns both, the running one first.
    std::pair<Engine::TaskPtr, Engine::TaskPtr> runOneQueueOne(Gate& holding, Gate& release)
    {
        stopEngine();
        startEngine(1);
        auto running = blockingJob(holding, release);
        auto queued = job();
        engine->submit(running);
        holding.wait();
        engine->submit(queued);
        return {running, queued};
    }
};

TEST_F(EngineTest, ReportsComeInOrderOnTheThreadsWhereTheyHappen)
{
    const std::thread::id me = std::this_thread::get_id();
    Gate holding, release;
    const auto [first, second] = runOneQueueOne(holding, release);
    EXPECT_EQ(engine->outstandingSubmissions(), 2);
    release.open();
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());

    // Two jobs that overlap empty the queue once, after the later one.
    const std::vector<WatcherCall> calls = watcher.calls();
    const std::vector<Call> kinds{Call::Submitted, Call::Started, Call::Submitted,   Call::Done,
                                  Call::Started,   Call::Done,    Call::QueueEmptied};
    ASSERT_EQ(calls.size(), kinds.size());
    const Engine::TaskPtr order[] = {first, first, second, first, second, second, {}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].call, kinds[i]) << i;
        EXPECT_EQ(calls[i].task, order[i]) << i;
        // Submitted on the submitting thread; everything else on the one worker.
        if (calls[i].call == Call::Submitted) {
            EXPECT_EQ(calls[i].thread, me) << i;
        } else {
            EXPECT_TRUE(calls[i].onWorker) << i;
            EXPECT_EQ(calls[i].thread, calls[1].thread) << i;
        }
    }
    EXPECT_EQ(engine->outstandingSubmissions(), 0);

    // A later job empties the queue again.
    watcher.clear();
    engine->submit(job());
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    EXPECT_EQ(watcher.count(Call::QueueEmptied), 1);
    EXPECT_EQ(watcher.count(Call::Done), 1);
}

TEST_F(EngineTest, ThePixelPoolHearsWhenABusySpellBeginsAndEnds)
{
    Gate holding, release;
    runOneQueueOne(holding, release);
    EXPECT_EQ(pixels->keeps, 1);  // two overlapping jobs are one spell
    EXPECT_EQ(pixels->releases, 0);
    release.open();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    EXPECT_EQ(pixels->releases, 1);  // before the watcher hears of it
    watcher.clear();
    engine->submit(job());
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    EXPECT_EQ(pixels->keeps, 2);
    EXPECT_EQ(pixels->releases, 2);
}

TEST_F(EngineTest, CancelAllCancelsQueuedJobsAtOnceAndRunningOnesOnTheirWorker)
{
    const std::thread::id me = std::this_thread::get_id();
    Gate holding, release;
    const auto [running, queued] = runOneQueueOne(holding, release);

    // A cancel is normal use: the terminal hears nothing of it.
    testing::internal::CaptureStderr();
    engine->cancelAll();
    // The queued job is reported by the cancel itself, on this thread.
    const std::vector<WatcherCall> q = watcher.callsFor(queued);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].call, Call::Cancelled);
    EXPECT_EQ(q[1].thread, me);
    EXPECT_EQ(queued->state(), GraphRunnerTask::S_CANCELLED);
    // The running one reports for itself once it stops.
    EXPECT_EQ(engine->outstandingSubmissions(), 1);
    EXPECT_EQ(watcher.kindsFor(running), (std::vector<Call>{Call::Submitted, Call::Started}));

    release.open();
    engine->waitUntilIdle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    const std::vector<WatcherCall> r = watcher.callsFor(running);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].call, Call::Cancelled);
    EXPECT_EQ(r[2].thread, r[1].thread);
    EXPECT_TRUE(r[2].onWorker);
    EXPECT_EQ(watcher.calls().back().thread, r[1].thread);  // its report emptied the queue
    EXPECT_EQ(running->state(), GraphRunnerTask::S_CANCELLED);
    EXPECT_NE(failureOf(running).find("cancelled"), std::string::npos) << failureOf(running);
    EXPECT_EQ(watcher.count(Call::Done), 0);
    EXPECT_EQ(watcher.count(Call::QueueEmptied), 1);
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
}

TEST_F(EngineTest, AJobCutOffByShutdownReportsItsEndOnce)
{
    stopEngine();
    startEngine(2);
    // Two tiles: the one on the job's own worker waits until the other worker has stolen
    // its tile, which then holds; the job's worker is left joining it.
    Gate stolen, release;
    auto src = makeTestNode("source");
    src->image = Image::createAtOrigin(*pixels, {512, 64}, ColorModeRGB8());
    auto work = makeTestNode("work", {src});
    work->onRun = [&](const GraphTestNode&, GraphRunnerContext&, const TilePtr&, TileSources&) {
        const std::vector<WatcherCall> calls = watcher.calls();
        const bool onJobWorker = std::any_of(calls.begin(), calls.end(), [](const WatcherCall& c) {
            return c.call == Call::Started && c.thread == std::this_thread::get_id();
        });
        if (onJobWorker) {
            stolen.wait();
            return;
        }
        stolen.open();
        release.wait();
    };
    auto task = jobOver(work);
    engine->submit(task);
    stolen.wait();
    std::thread stopper([&] { engine->shutdownNow(); });
    // The joiner's interruption comes long before; the held tile then ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.open();
    stopper.join();
    EXPECT_EQ(watcher.kindsFor(task), (std::vector<Call>{Call::Submitted, Call::Started, Call::Cancelled}));
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
    EXPECT_NE(failureOf(task).find("cancelled"), std::string::npos) << failureOf(task);
}

TEST_F(EngineTest, ARefusedJobIsReportedCancelledOnTheSubmittingThreadAndNotCounted)
{
    const std::thread::id me = std::this_thread::get_id();
    auto task = job();
    engine->rejectAllNewSubmissions(true);
    EXPECT_FALSE(engine->submit(task));
    const std::vector<WatcherCall> calls = watcher.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, Call::Submitted);
    EXPECT_EQ(calls[1].call, Call::Cancelled);
    EXPECT_EQ(calls[0].thread, me);
    EXPECT_EQ(calls[1].thread, me);
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
    EXPECT_EQ(task->state(), GraphRunnerTask::S_BEGIN);
    engine->waitUntilIdle();  // nothing outstanding: returns at once

    // A refused job was never accepted, so it may come back once refusal is lifted.
    engine->rejectAllNewSubmissions(false);
    ASSERT_TRUE(engine->submit(task));
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    EXPECT_EQ(watcher.kindsFor(task),
              (std::vector<Call>{Call::Submitted, Call::Cancelled, Call::Submitted, Call::Started, Call::Done}));
}

TEST_F(EngineTest, ASecondSubmissionOfTheSameTaskIsRefusedWithoutAReport)
{
    Gate holding, release;
    const auto [running, queued] = runOneQueueOne(holding, release);

    auto refusal = [this](const Engine::TaskPtr& t) -> std::string {
        try {
            engine->submit(t);
        } catch (const std::logic_error& e) {
            return e.what();
        }
        return "accepted";
    };
    EXPECT_EQ(refusal(running), "task already submitted");
    EXPECT_EQ(refusal(queued), "task already submitted");
    EXPECT_EQ(engine->outstandingSubmissions(), 2);
    release.open();
    engine->waitUntilIdle();
    ASSERT_TRUE(watcher.waitForQueueEmptied());
    // Ended jobs are refused as well.
    EXPECT_EQ(refusal(running), "task already submitted");
    EXPECT_EQ(refusal(queued), "task already submitted");
    for (const auto& t : {running, queued})
        EXPECT_EQ(watcher.kindsFor(t), (std::vector<Call>{Call::Submitted, Call::Started, Call::Done}));
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
}

// An owner that lets go of its engine without shutdownNow (an error on the way, an early
// return) must not leave the pool's workers running for the life of the process: whether
// the engine goes on the owner's thread or, with the last of its running jobs, on a worker.
TEST_F(EngineTest, AnEngineLetGoStopsItsWorkers)
{
    stopEngine();
    const int threadsBefore = util::fj::test::threadCount();
    for (const bool whileJobsRun : {false, true}) {
        SCOPED_TRACE(whileJobsRun ? "let go while its jobs run" : "let go when idle");
        startEngine(3);
        engine->clearWatcher();
        const boost::weak_ptr<util::fj::ForkJoinPool> pool = engine->pool().shared_from_this();
        for (int i = 0; i < 4; ++i)
            engine->submit(job(16));
        if (!whileJobsRun)
            engine->waitUntilIdle();
        engine.reset();
        // The workers own the pool while they run; it goes with the last of them.
        EXPECT_TRUE(util::fj::test::eventually([&] { return pool.expired(); }));
        EXPECT_TRUE(util::fj::test::eventually([&] { return util::fj::test::threadCount() == threadsBefore; }));
    }
}

TEST_F(EngineTest, APoolThatRefusesTheJobLowersTheCountAgain)
{
    engine->shutdownNow();
    auto task = job();
    EXPECT_THROW(engine->submit(task), std::logic_error);
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
    engine->waitUntilIdle();
    // The watcher that heard of the job hears of its end, and of the empty queue.
    EXPECT_EQ(watcher.kindsFor(task), (std::vector<Call>{Call::Submitted, Call::Cancelled}));
    EXPECT_EQ(watcher.count(Call::QueueEmptied), 1);
}

// A worker count comes from a command line or a caller: one beyond the pool's bound is
// refused before a thread starts, the default and the bound itself are not.
TEST_F(EngineTest, AWorkerCountBeyondThePoolsBoundIsRefusedWithASentence)
{
    const int most = util::fj::ForkJoinPool::kMaxParallelism;
    for (const int count : {most + 1, 100000}) {
        const std::string message = test::messageOf([&] { Engine refused(makeMallocBufferAllocator(), count); });
        EXPECT_EQ(message, "a pool of " + std::to_string(count) + " workers is refused: a pool has at most " +
                               std::to_string(most) + " workers");
    }
    for (const int count : {0, most})
        EXPECT_LE(Engine(makeMallocBufferAllocator(), count).pool().parallelism(), most) << count;
}

TEST_F(EngineTest, ANullWatcherInstallsTheDoNothingOne)
{
    engine->setWatcher(nullptr);
    engine->submit(job());
    engine->waitUntilIdle();
    EXPECT_TRUE(watcher.calls().empty());
}

// Cancel-all, refusal and completion race; every job must still end exactly once, on
// the thread the watcher contract names, and the count must come back to zero.
TEST_F(EngineTest, EveryJobEndsExactlyOnceWhenCancelAllRefusalAndCompletionRace)
{
    constexpr int ITERATIONS = 200;
    constexpr int JOBS = 6;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        watcher.clear();
        std::vector<Engine::TaskPtr> tasks;
        for (int i = 0; i < JOBS; ++i)
            tasks.push_back(job(1 + i % 2));
        std::vector<bool> refused(JOBS, false);
        std::atomic<int> ready{0}, submitted{0};
        auto startTogether = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 3)
                std::this_thread::yield();
        };
        std::thread::id submitterId, cancellerId;
        std::thread submitter([&] {
            submitterId = std::this_thread::get_id();
            startTogether();
            for (int i = 0; i < JOBS; ++i) {
                refused[i] = !engine->submit(tasks[i]);
                submitted.fetch_add(1);
            }
        });
        std::thread canceller([&] {
            cancellerId = std::this_thread::get_id();
            startTogether();
            for (int i = 0; i < 1 + iteration % 3; ++i) {
                engine->cancelAll();
                std::this_thread::yield();
            }
        });
        std::thread refuser([&] {
            startTogether();
            // Refuses (on even rounds) from about the third submission to the fifth.
            while (submitted.load() < 2)
                std::this_thread::yield();
            engine->rejectAllNewSubmissions(iteration % 2 == 0);
            while (submitted.load() < 4)
                std::this_thread::yield();
            engine->rejectAllNewSubmissions(false);
        });
        submitter.join();
        canceller.join();
        refuser.join();
        engine->waitUntilIdle();
        ASSERT_EQ(engine->outstandingSubmissions(), 0) << iteration;

        bool anyAccepted = false;
        for (int i = 0; i < JOBS; ++i) {
            const std::vector<WatcherCall> c = watcher.callsFor(tasks[i]);
            ASSERT_GE(c.size(), 2u) << iteration << " job " << i;
            EXPECT_EQ(c[0].call, Call::Submitted);
            EXPECT_EQ(c[0].thread, submitterId);
            if (refused[i]) {
                ASSERT_EQ(c.size(), 2u) << iteration << " job " << i;
                EXPECT_EQ(c[1].call, Call::Cancelled);
                EXPECT_EQ(c[1].thread, submitterId);
                EXPECT_EQ(tasks[i]->state(), GraphRunnerTask::S_BEGIN);
                continue;
            }
            anyAccepted = true;
            if (c.size() == 2u) {
                // Cancelled before it began: by the cancelling thread.
                EXPECT_EQ(c[1].call, Call::Cancelled) << iteration << " job " << i;
                EXPECT_EQ(c[1].thread, cancellerId) << iteration << " job " << i;
                continue;
            }
            ASSERT_EQ(c.size(), 3u) << iteration << " job " << i;
            EXPECT_EQ(c[1].call, Call::Started);
            EXPECT_TRUE(c[1].onWorker);
            EXPECT_EQ(c[2].thread, c[1].thread);
            if (c[2].call == Call::Done) {
                // Done means every tile was computed.
                EXPECT_NO_THROW(tasks[i]->getResultImage()) << iteration << " job " << i;
                const auto [total, done] = tasks[i]->progress();
                EXPECT_EQ(done, total) << iteration << " job " << i;
            } else {
                EXPECT_EQ(c[2].call, Call::Cancelled) << iteration << " job " << i;
            }
        }
        if (anyAccepted) {
            // The last call about an accepted job is the queue emptied; a refused job's
            // calls may come after it.
            std::set<Engine::TaskPtr> refusedTasks;
            for (int i = 0; i < JOBS; ++i)
                if (refused[i])
                    refusedTasks.insert(tasks[i]);
            ASSERT_TRUE(watcher.waitUntil([&](const std::vector<WatcherCall>& calls) {
                for (auto c = calls.rbegin(); c != calls.rend(); ++c)
                    if (!refusedTasks.count(c->task))
                        return c->call == Call::QueueEmptied;
                return false;
            })) << iteration;
        } else {
            EXPECT_EQ(watcher.count(Call::QueueEmptied), 0) << iteration;
        }
        if (HasFailure())
            FAIL() << "iteration " << iteration;
    }
}

// A blueprint that builds nothing: the engine only passes blueprints through.
struct NamedBlueprint : Blueprint {
    explicit NamedBlueprint(const std::string& id) : Blueprint(id, BlueprintInfo("about " + id)) {}
    KnobGroupVector knobGroups() const override { return {}; }
    NodeGraphPtr buildGraph(const KnobGroupVector&, const PixelNodePtr&) const override { return {}; }
};

// A factory of the tests' own: a name list, each answer counted.
class CountingFactory : public BlueprintFactory {
public:
    explicit CountingFactory(std::vector<std::string> names)
    {
        for (const std::string& n : names)
            blueprints[n] = boost::make_shared<NamedBlueprint>(n);
    }
    void availableBlueprints(AvailableBlueprints& list) override
    {
        ++listed;
        for (const auto& [name, bp] : blueprints)
            list.add({name, "about " + name});
    }
    BlueprintPtr getBlueprint(const std::string& name) override
    {
        ++asked[name];
        const auto it = blueprints.find(name);
        return it == blueprints.end() ? BlueprintPtr() : it->second;
    }

    std::map<std::string, BlueprintPtr> blueprints;
    std::map<std::string, int> asked;
    int listed = 0;
};

TEST_F(EngineTest, AListedNameAsksItsFactoryAndAnUnknownOneEachFactoryOnceUntilTheCachesAreCleared)
{
    auto a = boost::make_shared<CountingFactory>(std::vector<std::string>{"grain"});
    auto b = boost::make_shared<CountingFactory>(std::vector<std::string>{"blur"});
    engine->addBlueprintFactory("b.xml", b);
    engine->addBlueprintFactory("a.xml", a);

    EXPECT_FALSE(engine->getBlueprint("nothing"));
    EXPECT_FALSE(engine->getBlueprint("nothing"));
    EXPECT_EQ(a->asked["nothing"], 1);
    EXPECT_EQ(b->asked["nothing"], 1);

    // A listed name asks only the factory that lists it.
    const BlueprintPtr grain = engine->getBlueprint("grain");
    EXPECT_EQ(grain, a->blueprints["grain"]);
    EXPECT_EQ(engine->getBlueprint("grain"), grain);
    EXPECT_EQ(a->asked["grain"], 1);
    EXPECT_EQ(b->asked["grain"], 0);
    EXPECT_EQ(engine->getBlueprint("blur"), b->blueprints["blur"]);
    EXPECT_EQ(a->asked["blur"], 0);
    EXPECT_EQ(a->listed, 1);

    engine->clearCaches();
    EXPECT_FALSE(engine->getBlueprint("nothing"));
    EXPECT_EQ(a->asked["nothing"], 2);
    EXPECT_EQ(b->asked["nothing"], 2);
}

// Answers its names without listing them, as a test's hook factory does.
struct UnlistedFactory : CountingFactory {
    using CountingFactory::CountingFactory;
    void availableBlueprints(AvailableBlueprints&) override { ++listed; }
};

TEST_F(EngineTest, ANameListedTwiceComesFromTheFirstListingAndAnUnlistedOneIsStillFound)
{
    auto hook = boost::make_shared<UnlistedFactory>(std::vector<std::string>{"x", "hook"});
    auto first = boost::make_shared<CountingFactory>(std::vector<std::string>{"x"});
    auto second = boost::make_shared<CountingFactory>(std::vector<std::string>{"x"});
    engine->addBlueprintFactory("0", hook);
    engine->addBlueprintFactory("2", second);
    engine->addBlueprintFactory("1", first);

    EXPECT_EQ(engine->getBlueprint("x"), first->blueprints["x"]);
    EXPECT_EQ(hook->asked["x"], 0);
    EXPECT_EQ(second->asked["x"], 0);
    EXPECT_EQ(engine->getBlueprint("hook"), hook->blueprints["hook"]);
}

TEST_F(EngineTest, ADuplicateKeyKeepsTheFirstFactory)
{
    auto first = boost::make_shared<CountingFactory>(std::vector<std::string>{"x"});
    auto second = boost::make_shared<CountingFactory>(std::vector<std::string>{"x", "y"});
    engine->addBlueprintFactory("same", first);
    engine->addBlueprintFactory("same", second);
    EXPECT_EQ(engine->getBlueprint("x"), first->blueprints["x"]);
    EXPECT_FALSE(engine->getBlueprint("y"));
    EXPECT_EQ(engine->availableBlueprints()->size(), 1u);
    EXPECT_TRUE(second->asked.empty());
    EXPECT_EQ(second->listed, 0);
}

TEST_F(EngineTest, TheAvailableListIsBuiltOnceInKeyOrderAndShared)
{
    auto a = boost::make_shared<CountingFactory>(std::vector<std::string>{"a1", "a2"});
    auto b = boost::make_shared<CountingFactory>(std::vector<std::string>{"b1"});
    engine->addBlueprintFactory("2", b);
    engine->addBlueprintFactory("1", a);

    const AvailableBlueprintsPtr list = engine->availableBlueprints();
    ASSERT_TRUE(list);
    std::vector<std::string> ids;
    for (const BlueprintEntry& e : *list)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a2", "b1"}));
    EXPECT_EQ(engine->availableBlueprints(), list);
    EXPECT_EQ(a->listed, 1);

    engine->clearCaches();
    const AvailableBlueprintsPtr again = engine->availableBlueprints();
    EXPECT_NE(again, list);
    EXPECT_EQ(a->listed, 2);
    EXPECT_EQ(list->size(), 3u);  // what was handed out stays valid
}

TEST_F(EngineTest, ThePanicChuteIsFreedOnce)
{
    EXPECT_EQ(engine->panicChuteBytes(), Engine::PANIC_CHUTE_BYTES);
    EXPECT_EQ(Engine::PANIC_CHUTE_BYTES, 65536u);
    engine->openPanicChute();
    EXPECT_EQ(engine->panicChuteBytes(), 0u);
    engine->openPanicChute();  // nothing left to free (a double free would show here)
    EXPECT_EQ(engine->panicChuteBytes(), 0u);
}

// Fault caught: the scratch memory of a render's tiles kept by every worker after the
// engine went idle, beside the next render's own (the largest blocks of a library's
// thumbnails, say), where the workers let go of it when they run out of work.
TEST_F(EngineTest, IdleWorkersLetGoOfTheirScratchMemory)
{
    const std::size_t before = ScratchBlock::cachedBytes();
    auto src = makeTestNode("source");
    src->image = Image::createAtOrigin(*pixels, {1024, 64}, ColorModeRGB8());
    auto scratching = makeTestNode("scratching", {src});
    std::atomic<std::size_t> whileRunning{0};
    scratching->onRun = [&](const GraphTestNode&, GraphRunnerContext&, const TilePtr&, TileSources&) {
        { const ScratchBlock block(std::size_t(1) << 20); }
        whileRunning = std::max<std::size_t>(whileRunning, ScratchBlock::cachedBytes());
    };
    const Engine::TaskPtr task = jobOver(scratching);
    engine->submit(task)->awaitInvoke();
    EXPECT_GE(whileRunning.load(), before + (std::size_t(1) << 20)) << "kept while the render runs";
    // Every worker lets go once the pool is idle, also one that parked while the job ran.
    EXPECT_TRUE(util::fj::test::eventually([&] { return ScratchBlock::cachedBytes() == before; }))
        << ScratchBlock::cachedBytes() << " bytes kept";
}

} // namespace
} // namespace hm

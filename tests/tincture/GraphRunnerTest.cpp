#include "CountingPixelPool.h"
#include "EngineHarness.h"
#include "GraphTestNode.h"

#include "tincture/Engine.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/OutOfMemory.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/nodes/filter/Blend.h"
#include "tincture/nodes/filter/Blur.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/SolidColor.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/Submission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace hm {
namespace {

using test::Gate;
using test::GraphTestNode;
using test::makeTestNode;

// Counts every report per job; a report after a job's end is counted as well, so the
// tests see any second one.
struct RecordingWatcher : Engine::Watcher {
    struct Counts {
        int submitted = 0, started = 0, done = 0, cancelled = 0;
    };
    void taskSubmitted(Engine::TaskPtr t) override { bump(t, &Counts::submitted); }
    void taskStarted(Engine::TaskPtr t) override { bump(t, &Counts::started); }
    void taskDone(Engine::TaskPtr t) override { bump(t, &Counts::done), ended = true; }
    void taskCancelled(Engine::TaskPtr t) override { bump(t, &Counts::cancelled), ended = true; }

    Counts of(const Engine::TaskPtr& t)
    {
        std::lock_guard<std::mutex> guard(lock);
        return counts[t];
    }
    void bump(const Engine::TaskPtr& t, int Counts::*field)
    {
        std::lock_guard<std::mutex> guard(lock);
        ++(counts[t].*field);
    }

    std::mutex lock;
    // Holds the jobs, so no address is reused while the test runs.
    std::map<Engine::TaskPtr, Counts> counts;
    std::atomic<bool> ended{false};
};

class GraphRunnerTest : public test::EngineHarness<RecordingWatcher> {
protected:
    // A source image of its own (pattern painted), served by a test node.
    boost::shared_ptr<GraphTestNode> sourceNode(Point size, const ColorMode& cm, unsigned seed = 1)
    {
        auto n = makeTestNode("source");
        n->image = Image::createAtOrigin(*pixels, size, cm);
        test::paintPattern(*n->image, seed);
        return n;
    }

    // A node over `src` whose preflight opens `holding` and waits for `release`.
    static boost::shared_ptr<GraphTestNode> heldInPreflight(const std::string& name, const PixelNodePtr& src,
                                                            Gate& holding, Gate& release)
    {
        auto n = makeTestNode(name, {src});
        n->onPreflight = [&holding, &release](const GraphTestNode&, GraphRunnerContext&) {
            holding.open();
            release.wait();
        };
        return n;
    }

    boost::shared_ptr<GraphRunnerTask> makeTask(const PixelNodePtr& root, GraphRunnerContextPtr ctx = {})
    {
        return boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("test", root),
                                                   ctx ? ctx : engine->newGraphRunnerContext());
    }

    // Submits and waits until the job has reported its end.
    void runToEnd(const boost::shared_ptr<GraphRunnerTask>& task)
    {
        engine->submit(task);
        engine->waitUntilIdle();
    }

    std::string failureOf(const boost::shared_ptr<GraphRunnerTask>& task)
    {
        try {
            task->getResultImage();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    }

    void expectOneEnd(const boost::shared_ptr<GraphRunnerTask>& task, bool done)
    {
        const RecordingWatcher::Counts c = watcher.of(task);
        EXPECT_EQ(c.submitted, 1);
        EXPECT_EQ(c.done, done ? 1 : 0);
        EXPECT_EQ(c.cancelled, done ? 0 : 1);
        EXPECT_EQ(engine->outstandingSubmissions(), 0);
        EXPECT_EQ(task->state(), done ? GraphRunnerTask::S_DONE : GraphRunnerTask::S_CANCELLED);
    }

    // The most RGB8 tiles a one-pixel blur over a copy held at once besides its source,
    // over an image of that many tiles: each blur tile gathers the copy's tiles around it.
    std::uint64_t peakTilesOfABlurOverACopy(Point tiles)
    {
        BlurParams p{"soft"};
        p.radiusType = 1;
        p.radius = defaultKnob("radius", 0, 1000, 0, 1000, 1.0);
        const Point size{tiles.x * 256, tiles.y * 256};
        auto src = sourceNode(size, ColorModeRGB8());
        const std::uint64_t image = std::uint64_t(size.x) * size.y * 3, tile = 256 * 256 * 3;
        pixels->resetPeak();
        const std::uint64_t before = pixels->totalBytes();
        auto task = makeTask(boost::make_shared<Blur>(p, makeNoopCopy(src)));
        runToEnd(task);
        expectOneEnd(task, true);
        return (pixels->peakBytes() - before - image) / tile;
    }
};

TEST_F(GraphRunnerTest, CopyAndNamedSourceGraphsReproduceTheSource)
{
    const Point sizes[] = {{1, 1}, {255, 257}, {256, 256}, {600, 300}, {513, 770}};
    const ColorMode modes[] = {ColorModeRGB8(), ColorModeRGB16()};
    enum Shape { CopyChain, NamedSource, IntoCallerImage };
    for (Shape shape : {CopyChain, NamedSource, IntoCallerImage})
        for (const ColorMode& cm : modes)
            for (Point size : sizes) {
                SCOPED_TRACE(testing::Message() << "shape " << shape << " " << cm << " " << size);
                auto src = sourceNode(size, cm);
                GraphRunnerContextPtr ctx = engine->newGraphRunnerContext();
                PixelNodePtr root;
                if (shape == NamedSource) {
                    ctx->namedSource("input", src);
                    root = boost::make_shared<Copy>("outer", makeNoopCopy(makeSourceNamed("input")));
                } else {
                    root = boost::make_shared<Copy>("outer", makeNoopCopy(src));
                }
                auto task = makeTask(root, ctx);
                ImagePtr mine;
                if (shape == IntoCallerImage) {
                    mine = Image::createAtOrigin(*pixels, size, cm);
                    task->setResultImage(mine);
                }
                runToEnd(task);
                expectOneEnd(task, true);
                const ImagePtr result = task->getResultImage();
                ASSERT_TRUE(result);
                if (mine) {
                    EXPECT_EQ(result, mine);
                }
                EXPECT_EQ(test::firstDifference(*result, *src->image), -1);
                const auto [total, done] = task->progress();
                EXPECT_GT(total, 0);
                EXPECT_EQ(done, total);
            }
}

TEST_F(GraphRunnerTest, AChainOfTileFiltersHoldsAFewTilesNotAWholeImage)
{
    // 16 x 8 tiles through a copy and a small blur, whose tiles each wait for the copy's
    // tiles around them: the run keeps to the tiles it has started, so the copy's tiles
    // are freed as it moves down the image.  About three rows of them are out at once
    // (with the blur's gathered sources); racing ahead over the whole image holds more
    // than half of them.
    const std::uint64_t held = peakTilesOfABlurOverACopy({16, 8});
    EXPECT_LE(held, 64u) << held << " tiles of 128 in the copy";
}

TEST_F(GraphRunnerTest, ANeighbourhoodRunHoldsTheTilesOfItsShortSide)
{
    // A small blur over a copy on one worker: the copy's tiles wait for the blur's tiles
    // around them, about two lines of tiles at once.  Those lines cross the short side
    // whichever way the image lies; rows of the wide image would hold five times more.
    stopEngine();
    startEngine(1);
    for (Point tiles : {Point{20, 4}, Point{4, 20}}) {
        SCOPED_TRACE(testing::Message() << tiles << " tiles");
        const std::uint64_t held = peakTilesOfABlurOverACopy(tiles);
        EXPECT_LE(held, 16u) << held << " tiles";
    }
}

// A chain of one-pixel blurs over 2 x 2 tiles: each blur tile needs all four tiles of
// the blur before it, whose image is then stored whole.  Each such image goes back to
// the pool once the blur after it is done, so the run holds two of them at a time
// however long the chain, and renders what the blurs do one run after another.
TEST_F(GraphRunnerTest, AWholeImageGoesBackOnceItsLastReaderIsDone)
{
    BlurParams p{"soft"};
    p.radiusType = 1;
    p.radius = defaultKnob("radius", 0, 1000, 0, 1000, 1.0);
    auto src = sourceNode({512, 512}, ColorModeRGB8());
    const std::uint64_t image = 512 * 512 * 3;
    const auto chain = [&](const PixelNodePtr& from, int blurs) {
        PixelNodePtr node = from;
        for (int i = 0; i < blurs; ++i)
            node = boost::make_shared<Blur>(p, node);
        return node;
    };
    for (int blurs : {3, 10}) {
        SCOPED_TRACE(testing::Message() << blurs << " blurs");
        pixels->resetPeak();
        const std::uint64_t before = pixels->totalBytes();
        auto task = makeTask(chain(src, blurs));
        runToEnd(task);
        expectOneEnd(task, true);
        const ImagePtr result = task->getResultImage();
        // Besides the source: the result and two blurs' images.
        EXPECT_EQ(pixels->peakBytes() - before, 3 * image);

        ImagePtr expected = src->image;
        for (int i = 0; i < blurs; ++i) {
            auto stage = makeTestNode("stage");
            stage->image = expected;
            auto one = makeTask(chain(stage, 1));
            runToEnd(one);
            expected = one->getResultImage();
        }
        EXPECT_EQ(test::firstDifference(*result, *expected), -1);
    }
}

// A chain of looks that each blend a blurred solid colour over the picture.  Each
// solid colour is stored whole for its blur; it is made when its look is reached, not
// when the run starts, so what the run holds does not grow with the looks: a look's
// colour, blur and blend, and the next look's as the two overlap.
TEST_F(GraphRunnerTest, SolidColoursAreMadeWhenTheirLookIsReached)
{
    BlurParams b{"soft"};
    b.radiusType = 1;
    b.radius = defaultKnob("radius", 0, 1000, 0, 1000, 1.0);
    SolidColorParams c{"white"};
    c.red = c.green = c.blue = defaultKnob("level", 0, 255, 0, 255, 255);
    BlendParams m{"fade"};
    m.amount = defaultKnob("amount", 0, 1, 0, 100, 0.5);
    auto src = sourceNode({512, 512}, ColorModeRGB8());
    const std::uint64_t image = 512 * 512 * 3;
    const auto chain = [&](const PixelNodePtr& from, int looks) {
        PixelNodePtr node = from;
        for (int i = 0; i < looks; ++i) {
            auto soft = boost::make_shared<Blur>(b, boost::make_shared<SolidColor>(c, node));
            node = boost::make_shared<Blend>(m, node, soft, nullptr);
        }
        return node;
    };
    for (int looks : {1, 10, 20}) {
        SCOPED_TRACE(testing::Message() << looks << " looks");
        pixels->resetPeak();
        const std::uint64_t before = pixels->totalBytes();
        auto task = makeTask(chain(src, looks));
        runToEnd(task);
        expectOneEnd(task, true);
        EXPECT_LE(pixels->peakBytes() - before, 6 * image);

        ImagePtr expected = src->image;
        for (int i = 0; i < looks; ++i) {
            auto stage = makeTestNode("stage");
            stage->image = expected;
            auto one = makeTask(chain(stage, 1));
            runToEnd(one);
            expected = one->getResultImage();
        }
        EXPECT_EQ(test::firstDifference(*task->getResultImage(), *expected), -1);
    }
}

TEST_F(GraphRunnerTest, OneGraphRunsInSeveralJobsAtOnce)
{
    auto src = sourceNode({700, 520}, ColorModeRGB8());
    auto graph = boost::make_shared<NodeGraph>("shared", makeNoopCopy(makeNoopCopy(src)));
    std::vector<boost::shared_ptr<GraphRunnerTask>> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(boost::make_shared<GraphRunnerTask>(graph, engine->newGraphRunnerContext()));
    for (auto& t : tasks)
        engine->submit(t);
    engine->waitUntilIdle();
    for (auto& t : tasks) {
        expectOneEnd(t, true);
        EXPECT_EQ(test::firstDifference(*t->getResultImage(), *src->image), -1);
    }
}

TEST_F(GraphRunnerTest, AFailingTileFailsTheRunAndNothingWritesAfterTheEnd)
{
    auto src = sourceNode({1300, 900}, ColorModeRGB8());  // 6 x 4 tiles
    auto failing = makeTestNode("failing", {src});
    std::atomic<int> lateRuns{0};
    RecordingWatcher* w = &watcher;
    failing->onRun = [w, &lateRuns](const GraphTestNode&, GraphRunnerContext&, const TilePtr& tile, TileSources&) {
        if (w->ended)
            ++lateRuns;
        if (tile->tileId.index() == 5)
            throw std::runtime_error("tile 5 is broken");
    };
    auto sink = makeTestNode("sink", {failing});
    sink->onRun = [w, &lateRuns](const GraphTestNode&, GraphRunnerContext&, const TilePtr&, TileSources&) {
        if (w->ended)
            ++lateRuns;
    };
    auto task = makeTask(sink);
    runToEnd(task);
    // Every worker has stopped once the pool is gone: a late tile would have run by now.
    stopEngine();
    EXPECT_EQ(lateRuns.load(), 0);
    const RecordingWatcher::Counts c = watcher.of(task);
    EXPECT_EQ(c.started, 1);
    EXPECT_EQ(c.done, 0);
    EXPECT_EQ(c.cancelled, 1);
    EXPECT_EQ(task->state(), GraphRunnerTask::S_CANCELLED);
    EXPECT_EQ(failureOf(task), "tile 5 is broken");
    EXPECT_TRUE(task->context()->isCancelled());
}

// The failing tile's failure is the job's; the links of the chain it ends and the job
// that joined them hand the same failure on, and nothing reaches the terminal.
TEST_F(GraphRunnerTest, AFailureInALongChainIsTheJobsAndStaysOffTheTerminal)
{
    auto failing = makeTestNode("failing", {sourceNode({300, 200}, ColorModeRGB8())});  // 2 x 1 tiles
    failing->onRun = [](const GraphTestNode&, GraphRunnerContext&, const TilePtr& tile, TileSources&) {
        if (tile->tileId.index() == 1)
            throw std::runtime_error("tile 1 is broken");
    };
    PixelNodePtr chain = failing;
    for (int i = 0; i < 50; ++i)
        chain = boost::make_shared<Copy>("copy" + std::to_string(i), chain);
    auto task = makeTask(chain);
    testing::internal::CaptureStderr();
    runToEnd(task);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failureOf(task), "tile 1 is broken");
    EXPECT_EQ(err, "");
}

// A chain of blurs whose images are stored whole: once the first blur's image is
// done, every tile of the second is released at once, and the first of them to take the
// second's storage is refused it.  The job ends with that failure: the tiles already
// queued are not run (each would have asked for the storage again, and waited for
// memory in vain), none waits for good on a take that failed, the job's error says in
// words what the work needed, and the terminal hears nothing of the tiles.
TEST_F(GraphRunnerTest, MemoryRunningOutEndsTheJobAtItsFirstTile)
{
    BlurParams p{"soft"};
    p.radiusType = 1;
    p.radius = defaultKnob("radius", 0, 1000, 0, 1000, 1.0);
    auto src = sourceNode({2048, 2048}, ColorModeRGB8());  // 8 x 8 tiles
    const std::size_t image = 2048 * 2048 * 3;
    PixelNodePtr chain = src;
    for (int i = 0; i < 3; ++i)
        chain = boost::make_shared<Blur>(p, chain);
    for (int round = 0; round < 5; ++round) {
        auto task = makeTask(chain);
        task->setResultImage(makeBackedImage(*pixels, {0, 0, 2048, 2048}, ColorModeRGB8(), {1, 1}));
        std::atomic<int> images{0};
        // The first blur's image is had, the second's refused, as often as it is asked for.
        pixels->refuses = [&](std::size_t size) { return size >= image && images.fetch_add(1) >= 1; };
        testing::internal::CaptureStderr();
        runToEnd(task);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        pixels->refuses = nullptr;
        expectOneEnd(task, false);
        EXPECT_THROW(task->getResultImage(), OutOfMemory);
        EXPECT_EQ(failureOf(task).rfind("memory ran out: the work needed ", 0), 0u) << failureOf(task);
        // Asked for by the tiles in hand when it was refused, at most one per worker.
        EXPECT_LE(images.load() - 1, 4);
    }
}

TEST_F(GraphRunnerTest, AMissingDependencyEdgeFailsInsteadOfReportingDone)
{
    auto src = sourceNode({300, 300}, ColorModeRGB8());
    auto orphan = makeTestNode("orphan", {src});
    orphan->onIdentify = [](const GraphTestNode& n, GraphRunnerContext& ctx) {
        TileDependencyGraph g = identifySimpleSourceTiles(ctx, n, n.sources.data(), n.sources.size());
        // A tile of the source that does not exist, so nothing will ever compute it.
        g[TileId(n.nodeId(ctx), 0)].addSources(n.sources[0]->nodeId(ctx), {99});
        return g;
    };
    auto task = makeTask(orphan);
    runToEnd(task);
    expectOneEnd(task, false);
    EXPECT_NE(failureOf(task).find("misses 1 source edge"), std::string::npos) << failureOf(task);
    EXPECT_EQ(watcher.of(task).started, 0);
}

TEST_F(GraphRunnerTest, AGraphWithoutTilesEndsDone)
{
    auto empty = makeTestNode("empty");
    empty->ownBounds = {0, 0, 300, 200};
    empty->onIdentify = [](const GraphTestNode&, GraphRunnerContext&) { return TileDependencyGraph(); };
    auto task = makeTask(empty);
    runToEnd(task);
    expectOneEnd(task, true);
    EXPECT_EQ(watcher.of(task).started, 1);
}

TEST_F(GraphRunnerTest, ReadyTilesAndWaitersBeyondOneForkChunkAllRun)
{
    // Fan-in: 300 sourceless tiles feed one tile; fan-out: one tile feeds 300.
    const int wide = 300 * 256;
    std::vector<std::uint8_t> wideRow(std::size_t(wide) * 3);
    auto many = makeTestNode("many");
    many->image = makeImageOverMemory({{0, 0, wide, 1}, ColorModeRGB8(), std::ptrdiff_t(wide) * 3}, wideRow.data(),
                                      {1, 1});
    std::atomic<int> sinkSources{-1};
    auto sink = makeTestNode("sink", {many});
    sink->ownBounds = {0, 0, 1, 1};
    sink->onIdentify = [](const GraphTestNode& n, GraphRunnerContext& ctx) {
        TileDependencyGraph g;
        std::vector<int> all(300);
        for (int i = 0; i < 300; ++i)
            all[i] = i;
        g[TileId(n.nodeId(ctx), 0)].addSources(n.sources[0]->nodeId(ctx), all);
        return g;
    };
    sink->onRun = [&sinkSources](const GraphTestNode& n, GraphRunnerContext& ctx, const TilePtr&, TileSources& s) {
        sinkSources = int(s.sourceTilesForNode(n.sources[0]->nodeId(ctx)).size());
    };
    GraphRunnerContextPtr inCtx = engine->newGraphRunnerContext();
    auto fanIn = makeTask(sink, inCtx);
    runToEnd(fanIn);
    expectOneEnd(fanIn, true);
    EXPECT_EQ(sinkSources.load(), 300);

    auto seed = makeTestNode("seed");
    seed->ownBounds = {0, 0, 256, 1};
    auto fan = makeTestNode("fan", {seed});
    fan->ownBounds = {0, 0, wide, 1};
    fan->onIdentify = [](const GraphTestNode& n, GraphRunnerContext& ctx) {
        TileDependencyGraph g;
        for (int i = 0; i < 300; ++i)
            g[TileId(n.nodeId(ctx), i)].addSources(n.sources[0]->nodeId(ctx), {0});
        return g;
    };
    std::atomic<int> fanRuns{0};
    fan->onRun = [&fanRuns](const GraphTestNode&, GraphRunnerContext&, const TilePtr&, TileSources&) { ++fanRuns; };
    auto fanOut = makeTask(fan);
    std::vector<std::uint8_t> resultRow(std::size_t(wide) * 3);
    fanOut->setResultImage(makeImageOverMemory({fan->ownBounds, ColorModeRGB8(), std::ptrdiff_t(wide) * 3},
                                               resultRow.data(), {1, 1}));
    runToEnd(fanOut);
    expectOneEnd(fanOut, true);
    EXPECT_EQ(fanRuns.load(), 300);
}

// Fault caught: a finished tile ran the tiles waiting for it inside its own task, a fork
// and a join that computed the next tile on the same stack, so a worker's stack grew with
// the chain of nodes, and the longest chain a run holds overflowed it under a sanitizer.
TEST_F(GraphRunnerTest, AChainAsLongAsARunHoldsRunsAtAFixedDepthOfStack)
{
    // Per worker, the deepest and the shallowest frame a tile ran in.
    std::mutex lock;
    std::map<std::thread::id, std::pair<std::uintptr_t, std::uintptr_t>> frames;
    const GraphTestNode::RunHook probe = [&](const GraphTestNode&, GraphRunnerContext&, const TilePtr&,
                                             TileSources&) {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        std::lock_guard<std::mutex> guard(lock);
        auto& [deepest, shallowest] = frames.try_emplace(std::this_thread::get_id(), here, here).first->second;
        deepest = std::min(deepest, here);
        shallowest = std::max(shallowest, here);
    };
    // The source and as many nodes over it as one run numbers.
    PixelNodePtr node = sourceNode({256, 64}, ColorModeRGB8());
    for (int i = 1; i < TileId::kMaxNode; ++i) {
        auto next = makeTestNode("n" + std::to_string(i), {node});
        next->ownBounds = {0, 0, 256, 64};
        next->onRun = probe;
        node = next;
    }
    auto task = makeTask(node);
    runToEnd(task);
    expectOneEnd(task, true);
    std::uintptr_t depth = 0;
    for (const auto& [thread, range] : frames)
        depth = std::max(depth, range.second - range.first);
    // A few tasks deep (a join that helps): far below one frame per node.
    EXPECT_LT(depth, std::uintptr_t(64) << 10) << depth << " bytes of stack between the tiles of one worker";
}

// One node more than a run numbers (a recipe of about 2000 looks) fails the job with a
// sentence, not an assertion.
TEST_F(GraphRunnerTest, AChainLongerThanARunHoldsFailsInWords)
{
    PixelNodePtr node = sourceNode({16, 16}, ColorModeRGB8());
    for (int i = 1; i <= TileId::kMaxNode; ++i)
        node = makeTestNode("n" + std::to_string(i), {node});
    auto task = makeTask(node);
    runToEnd(task);
    expectOneEnd(task, false);
    EXPECT_EQ(failureOf(task), "this render needs more than 4095 steps, the most one render holds: use a shorter recipe");
}

TEST_F(GraphRunnerTest, CancelledBeforeItBeganReportsOnceFromTheCancel)
{
    stopEngine();
    startEngine(1);
    // The only worker is held in the first job's preflight, so the second stays queued.
    Gate holding, release;
    auto src = sourceNode({300, 300}, ColorModeRGB8());
    auto blocker = heldInPreflight("blocker", src, holding, release);
    auto first = makeTask(blocker);
    auto second = makeTask(makeNoopCopy(src));
    engine->submit(first);
    holding.wait();
    auto queued = engine->submit(second);
    queued->cancel();
    EXPECT_EQ(watcher.of(second).cancelled, 1);
    release.open();
    engine->waitUntilIdle();
    expectOneEnd(second, false);
    EXPECT_EQ(watcher.of(second).started, 0);
    expectOneEnd(first, true);
    // A cancel after the end reports nothing more.
    first->cancel();
    second->cancel();
    expectOneEnd(first, true);
    expectOneEnd(second, false);
}

TEST_F(GraphRunnerTest, CancelledWhilePreparingReportsCancelledOnce)
{
    Gate holding, release;
    auto src = sourceNode({600, 600}, ColorModeRGB16());
    auto slow = heldInPreflight("slow", src, holding, release);
    auto task = makeTask(slow);
    auto submission = engine->submit(task);
    holding.wait();
    // The GUI polls progress while the run is still being prepared.
    EXPECT_EQ(task->progress(), std::make_pair(0, 0));
    submission->cancel();
    release.open();
    engine->waitUntilIdle();
    expectOneEnd(task, false);
    EXPECT_NE(failureOf(task).find("cancelled"), std::string::npos) << failureOf(task);
}

TEST_F(GraphRunnerTest, CancelledWhileTilesRunReportsCancelledOnce)
{
    Gate holding, release;
    auto src = sourceNode({1300, 1300}, ColorModeRGB8());
    std::atomic<int> lateRuns{0};
    RecordingWatcher* w = &watcher;
    auto slow = makeTestNode("slow", {src});
    slow->onRun = [&, w](const GraphTestNode&, GraphRunnerContext&, const TilePtr& tile, TileSources&) {
        if (w->ended)
            ++lateRuns;
        if (tile->tileId.index() == 0) {
            holding.open();
            release.wait();
        }
    };
    auto task = makeTask(makeNoopCopy(slow));
    auto submission = engine->submit(task);
    holding.wait();
    task->cancel();
    EXPECT_EQ(watcher.of(task).cancelled, 0);  // the running job reports for itself
    release.open();
    engine->waitUntilIdle();
    stopEngine();
    EXPECT_EQ(lateRuns.load(), 0);
    const RecordingWatcher::Counts c = watcher.of(task);
    EXPECT_EQ(c.started, 1);
    EXPECT_EQ(c.done, 0);
    EXPECT_EQ(c.cancelled, 1);
    EXPECT_EQ(task->state(), GraphRunnerTask::S_CANCELLED);
}

TEST_F(GraphRunnerTest, TilesDroppedFromTheDequesFailTheRun)
{
    stopEngine();
    startEngine(1);
    Gate holding, release;
    auto src = sourceNode({1024, 256}, ColorModeRGB8());  // 4 tiles
    std::atomic<bool> held{false};
    auto slow = makeTestNode("slow", {src});
    slow->onRun = [&](const GraphTestNode&, GraphRunnerContext&, const TilePtr&, TileSources&) {
        if (!held.exchange(true)) {
            holding.open();
            release.wait();
        }
    };
    auto task = makeTask(slow);
    engine->submit(task);
    holding.wait();
    // The one worker is inside a tile; its queued tiles are dropped, the job is not
    // cancelled.
    engine->pool().cancelQueuedWorkerTasks();
    release.open();
    engine->waitUntilIdle();
    expectOneEnd(task, false);
    EXPECT_NE(failureOf(task).find("incomplete"), std::string::npos) << failureOf(task);
}

} // namespace
} // namespace hm

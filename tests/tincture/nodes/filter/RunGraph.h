#pragma once
// Runs a node graph the way the engine does: a GraphRunnerTask submitted to a
// fork-join pool, waited for, its result image returned (the task's failure rethrown);
// and a fixture holding that pool and a pixel pool for a whole test suite.

#include "tincture/CountingPixelPool.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/PixelPool.h"
#include "tincture/TileId.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>

namespace hm::test {

struct GraphRun {
    std::map<std::string, PixelNodePtr> namedSources;
    ImagePtr resultImage;  // the root renders into it when set
    std::pair<int, int> progress;
    // The finished run's context and task (which keeps the run's clone of the graph),
    // for asking the run's nodes about it.
    GraphRunnerContextPtr context;
    boost::shared_ptr<GraphRunnerTask> task;
    std::pair<std::int32_t, std::int32_t> fullSize{0, 0};  // the full image size, when set

    ImagePtr operator()(util::fj::ForkJoinPool& pool, PixelPool& pixels, const PixelNodePtr& root)
    {
        GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
        context = ctx;
        for (const auto& [name, node] : namedSources)
            ctx->namedSource(name, node);
        if (fullSize.first != 0 || fullSize.second != 0)
            ctx->setFullImageSize(fullSize.first, fullSize.second);
        task = boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("test", root), ctx);
        if (resultImage)
            task->setResultImage(resultImage);
        pool.submit(task)->awaitInvoke();
        ImagePtr result = task->getResultImage();
        progress = task->progress();
        return result;
    }

    // The run's first node of class X (the run works on a clone of the graph), or null.
    template <class X>
    boost::shared_ptr<const X> nodeOfRun() const
    {
        for (std::size_t i = 1; i < context->nodeCount(); ++i)
            if (auto x = boost::dynamic_pointer_cast<const X>(context->nodeFor(TileId(static_cast<int>(i), 0))))
                return x;
        return {};
    }
};

// A fork-join pool of its own, started when made and stopped when it goes (on every
// path, a failed assertion included).
struct StartedPool {
    explicit StartedPool(int workers) : pool(boost::make_shared<util::fj::ForkJoinPool>(workers))
    {
        pool->startWorkers();
    }
    ~StartedPool() { pool->terminate(); }
    StartedPool(const StartedPool&) = delete;
    StartedPool& operator=(const StartedPool&) = delete;

    boost::shared_ptr<util::fj::ForkJoinPool> pool;
};

// One fork-join pool and one pixel pool per test suite, shared by its tests.
class FilterGraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The pixel pool outlives the workers: they may drop a finished run's last
        // references after the test has its result.
        sharedPixels = std::make_unique<CountingPixelPool>();
        pool = boost::make_shared<util::fj::ForkJoinPool>(4);
        pool->startWorkers();
    }
    static void TearDownTestSuite()
    {
        pool->terminate();
        pool.reset();
        sharedPixels.reset();
    }

    // The message of the exception that running `root` raises, or "no error".
    std::string failureOf(const PixelNodePtr& root)
    {
        try {
            GraphRun{}(*pool, pixels, root);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }

    // The run on a pool of its own with `workers` workers (tiles finish in other orders).
    ImagePtr runOnWorkers(int workers, const PixelNodePtr& root)
    {
        GraphRun run;
        return runOnWorkers(workers, root, run);
    }
    ImagePtr runOnWorkers(int workers, const PixelNodePtr& root, GraphRun& run)
    {
        const StartedPool threads(workers);
        return run(*threads.pool, pixels, root);
    }

    static inline boost::shared_ptr<util::fj::ForkJoinPool> pool;
    static inline std::unique_ptr<CountingPixelPool> sharedPixels;
    CountingPixelPool& pixels = *sharedPixels;
};

} // namespace hm::test

#pragma once
// Runs a node graph the way the engine does: a GraphRunnerTask submitted to a
// fork-join pool, waited for, its result image returned (the task's failure rethrown);
// and a fixture holding that pool and a pixel pool for a whole test suite.

#include "tincture/CountingPixelPool.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/PixelPool.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <memory>
#include <string>

namespace hm::test {

struct GraphRun {
    std::map<std::string, PixelNodePtr> namedSources;
    ImagePtr resultImage;  // the root renders into it when set
    std::pair<int, int> progress;

    ImagePtr operator()(util::fj::ForkJoinPool& pool, PixelPool& pixels, const PixelNodePtr& root)
    {
        GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
        for (const auto& [name, node] : namedSources)
            ctx->namedSource(name, node);
        auto task = boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("test", root), ctx);
        if (resultImage)
            task->setResultImage(resultImage);
        pool.submit(task)->awaitInvoke();
        ImagePtr result = task->getResultImage();
        progress = task->progress();
        return result;
    }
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

    // The result of `root` on a pool of `workers` workers of its own: the same graph
    // must give the same pixels whatever the number of workers.
    ImagePtr runOnWorkers(int workers, const PixelNodePtr& root)
    {
        auto own = boost::make_shared<util::fj::ForkJoinPool>(workers);
        own->startWorkers();
        struct Stop {
            util::fj::ForkJoinPool& pool;
            ~Stop() { pool.terminate(); }
        } stop{*own};
        return GraphRun{}(*own, pixels, root);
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

    static inline boost::shared_ptr<util::fj::ForkJoinPool> pool;
    static inline std::unique_ptr<CountingPixelPool> sharedPixels;
    CountingPixelPool& pixels = *sharedPixels;
};

} // namespace hm::test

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

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <thread>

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
        const boost::shared_ptr<util::fj::Submission> submission = pool.submit(task);
        std::exception_ptr failure;
        try {
            submission->awaitInvoke();
        } catch (...) {
            failure = std::current_exception();
        }
        awaitRelease(submission, task);
        if (failure)
            std::rethrow_exception(failure);
        ImagePtr result = task->getResultImage();
        progress = task->progress();
        return result;
    }

    // A worker drops its references to a finished run a little after the waiter wakes.
    // Waiting for that (the counts synchronise) makes this thread the one that destroys
    // the run and the exception it holds; otherwise the exception's message, read here
    // and freed there through the uninstrumented standard library, looks like a race to
    // the thread sanitizer.  Gives up after ten seconds rather than hang a test.
    static void awaitRelease(const boost::shared_ptr<util::fj::Submission>& submission,
                             const boost::shared_ptr<GraphRunnerTask>& task)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((submission.use_count() > 1 || task.use_count() > 2) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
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

    // Runs `root` on a pool of its own with `workers` workers.
    ImagePtr runOnWorkers(int workers, const PixelNodePtr& root)
    {
        const StartedPool threads(workers);
        return GraphRun{}(*threads.pool, pixels, root);
    }

    static inline boost::shared_ptr<util::fj::ForkJoinPool> pool;
    static inline std::unique_ptr<CountingPixelPool> sharedPixels;
    CountingPixelPool& pixels = *sharedPixels;
};

} // namespace hm::test

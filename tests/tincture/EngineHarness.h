#pragma once
// What the engine test fixtures start from: a one-shot gate to hold a job inside a
// node hook, and an engine over a counting pixel pool that reports to a watcher.

#include "CountingPixelPool.h"

#include "tincture/Engine.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace hm::test {

// A one-shot gate between the test thread and a node hook.
struct Gate {
    void open()
    {
        std::lock_guard<std::mutex> guard(m);
        isOpen = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return isOpen; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool isOpen = false;
};

// An engine of four workers per test; a test restarts it with stopEngine() and
// startEngine(n) for another count. Each fixture brings its own kind of watcher.
template <class Watcher>
class EngineHarness : public ::testing::Test {
protected:
    void SetUp() override { startEngine(4); }
    void TearDown() override { stopEngine(); }

    void startEngine(int workers)
    {
        engine = boost::make_shared<Engine>(pixels, workers);
        engine->setWatcher(&watcher);
    }
    void stopEngine()
    {
        if (!engine)
            return;
        engine->clearWatcher();
        engine->shutdownNow();
        engine.reset();
    }

    boost::shared_ptr<CountingPixelPool> pixels = boost::make_shared<CountingPixelPool>();
    Watcher watcher;
    EnginePtr engine;
};

} // namespace hm::test

#pragma once
// What the engine's and the batches' tests share: a watcher that records every call
// with the thread it came on, and a fixture with an engine over a counting pixel pool
// and small jobs to feed it (the gate comes from EngineHarness.h).

#include "CountingPixelPool.h"
#include "EngineHarness.h"
#include "GraphTestNode.h"

#include "tincture/Engine.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/ForkJoinWorkerThread.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hm::test {

enum class Call { Submitted, Started, Done, Cancelled, QueueEmptied };

struct WatcherCall {
    Call call;
    Engine::TaskPtr task;  // empty for QueueEmptied; keeps the job's address unique
    std::thread::id thread;
    bool onWorker;
};

class RecordingWatcher : public Engine::Watcher {
public:
    void taskSubmitted(Engine::TaskPtr t) override { record(Call::Submitted, std::move(t)); }
    void taskStarted(Engine::TaskPtr t) override { record(Call::Started, std::move(t)); }
    void taskDone(Engine::TaskPtr t) override { record(Call::Done, std::move(t)); }
    void taskCancelled(Engine::TaskPtr t) override { record(Call::Cancelled, std::move(t)); }
    void queueEmptied() override { record(Call::QueueEmptied, {}); }

    std::vector<WatcherCall> calls() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    // The calls about one job, in order.
    std::vector<WatcherCall> callsFor(const Engine::TaskPtr& t) const
    {
        std::vector<WatcherCall> out;
        for (const WatcherCall& c : calls())
            if (c.task == t)
                out.push_back(c);
        return out;
    }
    std::vector<Call> kindsFor(const Engine::TaskPtr& t) const
    {
        std::vector<Call> out;
        for (const WatcherCall& c : callsFor(t))
            out.push_back(c.call);
        return out;
    }
    int count(Call kind) const
    {
        int n = 0;
        for (const WatcherCall& c : calls())
            n += c.call == kind;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.clear();
    }
    // Waits until the calls satisfy the predicate; false after a generous bound, so a
    // missing report fails the test instead of hanging it.
    bool waitUntil(const std::function<bool(const std::vector<WatcherCall>&)>& done) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(calls_); });
    }
    // Waits for the queue-emptied call that follows the last report.
    bool waitForQueueEmptied() const
    {
        return waitUntil([](const std::vector<WatcherCall>& c) {
            return !c.empty() && c.back().call == Call::QueueEmptied;
        });
    }

private:
    void record(Call kind, Engine::TaskPtr t)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back({kind, std::move(t), std::this_thread::get_id(),
                          util::fj::ForkJoinWorkerThread::currentOrNull() != nullptr});
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<WatcherCall> calls_;
};

class EngineFixture : public EngineHarness<RecordingWatcher> {
protected:
    // A job over a source image of `tiles` 64-pixel-high tiles side by side.
    Engine::TaskPtr job(int tiles = 1)
    {
        auto src = makeTestNode("source");
        src->image = Image::createAtOrigin(*pixels, {256 * tiles, 64}, ColorModeRGB8());
        return jobOver(makeTestNode("work", {src}));
    }
    Engine::TaskPtr jobOver(const PixelNodePtr& root)
    {
        return boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("test", root),
                                                   engine->newGraphRunnerContext());
    }
    // A job of four tiles whose first tile to run opens `holding` and waits for
    // `release`: with one worker, everything submitted after it stays queued.
    Engine::TaskPtr blockingJob(Gate& holding, Gate& release)
    {
        auto src = makeTestNode("source");
        src->image = Image::createAtOrigin(*pixels, {1024, 64}, ColorModeRGB8());
        auto slow = makeTestNode("slow", {src});
        auto held = boost::make_shared<std::atomic<bool>>(false);
        slow->onRun = [&holding, &release, held](const GraphTestNode&, GraphRunnerContext&, const TilePtr&,
                                                 TileSources&) {
            if (!held->exchange(true)) {
                holding.open();
                release.wait();
            }
        };
        return jobOver(slow);
    }

    static std::string failureOf(const Engine::TaskPtr& task)
    {
        try {
            task->getResultImage();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    }
};

} // namespace hm::test

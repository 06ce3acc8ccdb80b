/*
 * Puts the engine under random load and checks that every recorded job ends as often as it was
 * submitted, and that checked pixels are right. The suite builds its job kinds once; the submit
 * helpers make a fresh task from a kind each time and enter it in the round's Ledger. Each round
 * has its own engine, watcher and ledger, and ends by shutting the engine down. Once all threads
 * of the round are joined, the ledger is compared with the calls the watcher recorded. Random
 * choices derive from one seed, which is part of every round's name and so of the failure
 * messages.
 */
#include "EngineFixture.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/ScaleReference.h"
#include "util/fj/RandomTree.h"
#include "util/fj/StressSupport.h"

#include "tincture/Batch.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/Scale.h"
#include "util/fj/Submission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hm {
namespace {

using namespace std::chrono_literals;
using test::Call;
using test::RecordingWatcher;
using test::WatcherCall;
using util::fj::SubmissionPtr;
using util::fj::test::RandomTree;
using util::fj::test::TreeFaults;
using util::fj::test::Watchdog;

// A kind of job: its graph and, for a job reported done, the pixels it must have made.
struct JobKind {
    std::string name;
    PixelNodePtr root;
    test::PixelBuffer expected;  // empty: the pixels are not checked
};

// Jobs reported done and cancelled over a test, printed so that a run shows what it tried.
struct Tally {
    int done = 0;
    int cancelled = 0;
    void print(const char* test, int rounds) const
    {
        std::printf("%s: %d rounds, %d jobs done, %d cancelled\n", test, rounds, done, cancelled);
    }
};

// Everything handed to the engine and the pool in one round, from any thread.
class Ledger {
public:
    void addJob(const Engine::TaskPtr& task, const JobKind& kind)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Keeps the address of the kind, so the kind must outlive the ledger. Those passed in are
        // elements of the suite's list, which does not change while tests run.
        jobs_.push_back({task, &kind});
    }
    void addSubmission(const SubmissionPtr& s)
    {
        // The engine returns a null submission for a job it refuses; there is then nothing to
        // cancel later.
        if (!s)
            return;
        std::lock_guard<std::mutex> guard(mutex_);
        submissions_.push_back(s);
    }
    void addBatch(const BatchPtr& b)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        batches_.push_back(b);
    }
    void addTree(const boost::shared_ptr<RandomTree>& t)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        trees_.push_back(t);
    }
    template <class T>
    boost::shared_ptr<T> pick(const std::vector<boost::shared_ptr<T>>& from, std::mt19937_64& r)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The pointer is copied under the lock, so the caller's object stays alive and reachable
        // while other threads append to the list. An empty list gives null and draws no random
        // number.
        return from.empty() ? boost::shared_ptr<T>() : from[r() % from.size()];
    }
    SubmissionPtr anySubmission(std::mt19937_64& r) { return pick(submissions_, r); }
    BatchPtr anyBatch(std::mt19937_64& r) { return pick(batches_, r); }

    // Every job the engine heard of ended exactly once, one reported done holds the
    // right pixels, and every pool tree ran or heard of its cancel.  Call once every
    // thread of the round has stopped.
    void check(const RecordingWatcher& watcher, const std::string& round, Tally& tally) const
    {
        // Raw pointers can serve as keys because jobs_ still owns its tasks: no address can have
        // been reused by a later one.
        std::map<const GraphRunnerTask*, std::vector<Call>> reports;
        for (const WatcherCall& c : watcher.calls())
            if (c.task)
                reports[c.task.get()].push_back(c.call);
        for (const auto& [task, kind] : jobs_) {
            // Indexing creates an empty list for a job without calls, and its 0 ends then match 0
            // submissions.
            const std::vector<Call>& calls = reports[task.get()];
            int submitted = 0, done = 0, cancelled = 0;
            for (Call c : calls) {
                submitted += c == Call::Submitted;
                done += c == Call::Done;
                cancelled += c == Call::Cancelled;
            }
            // A refused job balances too: it is reported submitted and then cancelled, which makes
            // 0 + 1 ends for 1 submission.
            EXPECT_EQ(done + cancelled, submitted) << round << ": job " << kind->name << " ended " << done + cancelled
                                                   << " times after " << submitted << " submissions";
            // A cancelled job has no image to compare, and the kinds without expected samples are
            // checked for their reports only.
            if (done == 1 && !kind->expected.samples.empty()) {
                EXPECT_EQ(test::pixelsOf(*task->getResultImage()).samples, kind->expected.samples)
                    << round << ": job " << kind->name << " done with wrong pixels";
            }
            tally.done += done;
            tally.cancelled += cancelled;
        }
        for (const auto& t : trees_) {
            EXPECT_TRUE(t->isDone()) << round;
            // A tree cancelled before any of it ran must have been told so exactly once; one that
            // started may have been cancelled or not.
            EXPECT_TRUE(t->started > 0 || t->cancels == 1) << round << ": a tree neither ran nor heard of its cancel";
        }
    }

private:
    // Guards the four lists while submitters append and the cancelling thread picks. The final
    // check reads them without it, which is why the threads must have stopped by then.
    std::mutex mutex_;
    std::vector<std::pair<Engine::TaskPtr, const JobKind*>> jobs_;
    std::vector<SubmissionPtr> submissions_;
    std::vector<BatchPtr> batches_;
    std::vector<boost::shared_ptr<RandomTree>> trees_;
};

class EngineStressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pixels = boost::make_shared<test::CountingPixelPool>();
        // A fixed seed of its own: the source images are the same in every run, whatever the
        // stress seed is.
        std::mt19937 rng(5);

        // The photo-sized reduction of the plug-in: one constant colour, so its expected
        // output is known without a reference run over 32 million pixels.
        ImagePtr photo = Image::createAtOrigin(*pixels, {8192, 4096}, ColorModeRGB8());
        for (int y = 0; y < 4096; ++y)
            std::memset(photo->pixelAt(0, y), 0x5A, 8192 * 3);
        test::PixelBuffer flat(256, 128);
        // Averaging equal samples gives the same value again, so every sample of the reduced image
        // must be 0x5A too.
        std::fill(flat.samples.begin(), flat.samples.end(), 0x5Au);
        // The photo must stay the first kind: the random choices below start at index 1 in order
        // to leave it out.
        kinds.push_back({"photo", scale(boost::make_shared<ImageNode>(photo), 256, 128), flat});

        // Tiles of many bands over the source's own samples, and over gathered tiles.
        const test::PixelBuffer a = test::randomPixels(rng, 2048, 1024, ColorModeRGB8());
        kinds.push_back({"bands", scale(imageNode(a, ColorModeRGB8()), 128, 64), test::referenceScale(a, 128, 64)});
        const test::PixelBuffer b = test::randomPixels(rng, 1024, 768, ColorModeRGB16());
        kinds.push_back({"gathered", scale(boost::make_shared<Copy>("copy", imageNode(b, ColorModeRGB16())), 300, 70),
                          test::referenceScale(b, 300, 70)});

        // Plain multi-tile jobs, one of which fails on a tile.
        auto src = test::makeTestNode("source");
        src->image = Image::createAtOrigin(*pixels, {1024, 256}, ColorModeRGB8());
        kinds.push_back({"plain", test::makeTestNode("plain", {src}), {}});
        auto failing = test::makeTestNode("failing", {src});
        failing->onRun = [](const test::GraphTestNode&, GraphRunnerContext&, const TilePtr& tile, TileSources&) {
            // Only the tile starting halfway across the 1024 pixels throws; the job's other tiles
            // run normally beside it.
            if (tile->bounds.x0 == 512)
                throw std::runtime_error("tile failed");
        };
        kinds.push_back({"failing", failing, {}});
    }
    static void TearDownTestSuite()
    {
        // The graphs, and with them the images they hold, go before the pool those images were
        // created from.
        kinds.clear();
        pixels.reset();
    }

    static PixelNodePtr scale(const PixelNodePtr& source, int w, int h)
    {
        return boost::make_shared<Scale>(ScaleParams{"SC", w, h}, source);
    }
    static PixelNodePtr imageNode(const test::PixelBuffer& b, const ColorMode& cm)
    {
        ImagePtr image = Image::createAtOrigin(*pixels, {b.width, b.height}, cm);
        test::fillImage(*image, b);
        return boost::make_shared<ImageNode>(image);
    }

    static Engine::TaskPtr newJob(const EnginePtr& engine, const JobKind& kind)
    {
        // The task, graph and context are new for each job, while the kind's nodes are shared by
        // all jobs made from it, also when these run at the same time. A fresh task matters to the
        // callers: submitting one a second time throws the same logic_error that they take to mean
        // a stopped engine.
        return boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>(kind.name, kind.root),
                                                   engine->newGraphRunnerContext());
    }

    // One job of `kind` straight to the engine; false once the engine no longer runs.
    static bool submitJob(const EnginePtr& engine, Ledger& ledger, const JobKind& kind)
    {
        const Engine::TaskPtr task = newJob(engine, kind);
        // Recorded before the submit, so that a job whose submission throws is still checked for
        // its end.
        ledger.addJob(task, kind);
        try {
            ledger.addSubmission(engine->submit(task));
            return true;
        } catch (const std::logic_error&) {
            return false;
        }
    }

    // One to three jobs of random kinds (the photo aside) through a batch that is held
    // now and then and released at once.
    static bool submitBatch(const EnginePtr& engine, Ledger& ledger, std::mt19937_64& r)
    {
        const BatchPtr batch = engine->newBatch();
        // Recorded while still empty, so that another thread can cancel the batch while jobs are
        // being added to it.
        ledger.addBatch(batch);
        batch->hold = r() % 2 == 0;
        try {
            for (int n = 1 + static_cast<int>(r() % 3); n > 0; --n) {
                // With five kinds this is 1 + (0 to 3), an index from 1 to 4.
                const JobKind& kind = kinds[1 + r() % (kinds.size() - 1)];
                const Engine::TaskPtr task = newJob(engine, kind);
                ledger.addJob(task, kind);
                batch->start(task);
            }
            batch->unhold();
        } catch (const std::logic_error&) {
            // The submissions made so far are not recorded for cancelling, but the jobs already
            // are, so the final check covers them.
            return false;
        }
        for (const SubmissionPtr& s : batch->submissions())
            ledger.addSubmission(s);
        return true;
    }

    static bool submitTree(const EnginePtr& engine, Ledger& ledger, TreeFaults& faults, std::mt19937_64& r)
    {
        auto tree = boost::shared_ptr<RandomTree>(new RandomTree(r(), 3, faults));
        try {
            ledger.addSubmission(engine->pool().submit(tree));
        } catch (const std::logic_error&) {
            return false;
        }
        // Unlike a job, a tree is recorded only after the pool has taken it: the final check wants
        // every recorded tree done, and one refused by an exception is left out.
        ledger.addTree(tree);
        return true;
    }

    static inline boost::shared_ptr<test::CountingPixelPool> pixels;
    static inline std::vector<JobKind> kinds;
};

// Work of every kind, then the engine (or its pool) stopped after a random delay of
// 0.5 to 20 ms, at times after a cancelAll, at times from two threads at once.
TEST_F(EngineStressTest, ShutdownWhileWorkOfEveryKindRuns)
{
    const std::uint64_t seed = util::fj::test::stressSeed("EngineStressTest.Shutdown");
    const int rounds =
        static_cast<int>(util::fj::test::envNumber("HM_STRESS_ROUNDS", util::fj::test::kUnderTsan ? 10 : 40));
    // One generator runs through all rounds, so repeating the choices of round 7 means starting
    // from the same seed and going through rounds 0 to 6 first.
    std::mt19937_64 rng(seed);
    TreeFaults faults;
    Tally tally;
    int round = 0;
    // Stops after the first failing round, so the failures printed all belong to the round they
    // name.
    for (; round < rounds && !HasFailure(); ++round) {
        const std::string name =
            "shutdown round " + std::to_string(round) + " of HM_STRESS_SEED=" + std::to_string(seed);
        // Declared first in the round and so destroyed last: it also covers the destruction of the
        // ledger and the engine.
        const Watchdog dog(120s, name);
        // The engine is given a bare pointer to this watcher, which is therefore declared before
        // the engine and outlives it.
        RecordingWatcher watcher;
        const EnginePtr engine = boost::make_shared<Engine>(pixels, 2);
        engine->setWatcher(&watcher);
        Ledger ledger;
        for (const JobKind& kind : kinds)
            submitJob(engine, ledger, kind);
        submitBatch(engine, ledger, rng);
        submitTree(engine, ledger, faults, rng);
        submitTree(engine, ledger, faults, rng);

        // The draw adds 0 to 19499 to 500, which gives a delay of 500 to 19999 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 19500));
        if (rng() % 3 == 0)
            engine->cancelAll();
        std::thread other;
        // The second thread stops the pool directly, beneath the engine, while this one goes
        // through the engine's own shutdown.
        if (rng() % 3 == 0)
            other = std::thread([&] { engine->pool().terminate(); });
        engine->shutdownNow();
        if (other.joinable())
            other.join();

        // Nothing waits for idleness here: by the time the shutdown returns and the other thread
        // is joined, every job must already have had its last report.
        ledger.check(watcher, name, tally);
        EXPECT_EQ(engine->outstandingSubmissions(), 0) << name;
        engine->clearWatcher();
    }
    // One fault record serves the trees of all rounds, so its counts are totals for the test.
    EXPECT_EQ(faults.lostFailures, 0);
    EXPECT_EQ(faults.leftRunning, 0);
    tally.print("EngineStressTest.Shutdown", round);
}

// Submitters, direct and through batches, race a thread that cancels jobs, batches,
// single submissions and everything, and refuses new jobs for a while; a round ends
// idle (waitUntilIdle must return) or by a shutdown while the submitters still run.
TEST_F(EngineStressTest, CancelsBatchesAndShutdownsRaceTheJobs)
{
    const std::uint64_t seed = util::fj::test::stressSeed("EngineStressTest.Race");
    const auto end = std::chrono::steady_clock::now() + util::fj::test::stressDuration(3s, 20s);
    std::mt19937_64 rng(seed);
    TreeFaults faults;
    Tally tally;
    int round = 0;
    // The clock is read only between rounds; a round begun in time runs to its end.
    for (; std::chrono::steady_clock::now() < end && !HasFailure(); ++round) {
        const std::string name = "race round " + std::to_string(round) + " of HM_STRESS_SEED=" + std::to_string(seed);
        const Watchdog dog(120s, name);
        RecordingWatcher watcher;
        const EnginePtr engine = boost::make_shared<Engine>(pixels, 1 + static_cast<int>(rng() % 4));
        engine->setWatcher(&watcher);
        Ledger ledger;
        std::atomic<bool> stop{false};

        std::vector<std::thread> submitters;
        for (int t = 0; t < 2; ++t)
            submitters.emplace_back([&, s = rng()] {
                std::mt19937_64 r(s);
                bool running = true;
                // At most 8 submissions, fewer once a helper returns false because the engine has
                // stopped.
                for (int n = 0; n < 8 && running; ++n) {
                    switch (r() % 4) {
                    case 0:
                        running = submitBatch(engine, ledger, r);
                        break;
                    case 1:
                        running = submitTree(engine, ledger, faults, r);
                        break;
                    // Cases 2 and 3 both land here, so about half the submissions are single jobs,
                    // a quarter batches and a quarter trees.
                    default:
                        running = submitJob(engine, ledger, kinds[1 + r() % (kinds.size() - 1)]);
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(r() % 2000));
                }
            });
        std::thread chaos([&, s = rng()] {
            std::mt19937_64 r(s);
            while (!stop) {
                switch (r() % 10) {
                case 0:
                    engine->cancelAll();
                    break;
                case 1:
                    if (const BatchPtr b = ledger.anyBatch(r))
                        b->cancel();
                    break;
                case 2:
                    engine->rejectAllNewSubmissions(true);
                    std::this_thread::sleep_for(std::chrono::microseconds(r() % 1000));
                    // Refusal is lifted in the same step that set it, so this thread cannot end
                    // and leave the engine refusing.
                    engine->rejectAllNewSubmissions(false);
                    break;
                default:
                    // Seven draws in ten come here and a third of those cancel, if anything has
                    // been submitted yet. The list holds pool trees as well as jobs, so either may
                    // be hit.
                    if (const SubmissionPtr sub = ledger.anySubmission(r); sub && r() % 3 == 0)
                        sub->cancel();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(r() % 3000));
            }
        });

        if (rng() % 3 == 0) {
            // The order matters: with the submitters and then the cancelling thread gone, no new
            // work or cancel can arrive, and the wait for idleness must succeed through the
            // workers alone.
            for (auto& t : submitters)
                t.join();
            stop = true;
            chaos.join();
            engine->waitUntilIdle();
            engine->shutdownNow();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
            std::thread other;
            // Half of these rounds call the same shutdown from two threads at once, and both calls
            // must return.
            if (rng() % 2 == 0)
                other = std::thread([&] { engine->shutdownNow(); });
            engine->shutdownNow();
            if (other.joinable())
                other.join();
            // Submitters may still be adding to the ledger after the shutdown; their next
            // submission throws and ends their loop. Joining them and the cancelling thread comes
            // before the check, which reads without a lock.
            for (auto& t : submitters)
                t.join();
            stop = true;
            chaos.join();
        }

        ledger.check(watcher, name, tally);
        EXPECT_EQ(engine->outstandingSubmissions(), 0) << name;
        engine->clearWatcher();
    }
    EXPECT_EQ(faults.lostFailures, 0);
    EXPECT_EQ(faults.leftRunning, 0);
    tally.print("EngineStressTest.Race", round);
}

} // namespace
} // namespace hm

/*
 * Puts the fork-join pool under random load for a limited time and looks for waiters that are not
 * released, failures that get lost and children left running. One test plays rounds of random
 * trees against cancels and terminates from several threads; the other keeps joining failing
 * children that thieves have probably taken. In the first test every random choice derives from
 * one seed, so a seed repeats the choices but not the thread timing. The number of rounds or joins
 * depends on the machine, so it is printed and not checked.
 */
#include "RandomTree.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hm::util::fj {
namespace {

using namespace test;
using namespace std::chrono_literals;

class FailingTask : public RecursiveAction {
public:
    // Atomic because a thief may set it while the joiner reads it from another thread.
    std::atomic<bool> threw{false};

protected:
    void compute() override
    {
        // Long enough for the joiner to be waiting when the failure lands.
        volatile int work = 0;
        // The volatile variable keeps the compiler from dropping this loop, whose only use is the
        // time it takes.
        for (int i = 0; i < 300; ++i)
            work = work + i;
        // Set before the throw, so a joiner that returns normally can tell that it missed a
        // failure.
        threw = true;
        throw std::runtime_error("failed");
    }
};

// Holding the tree beside its submission keeps its counters readable after the pool has finished
// with it.
struct Submitted {
    SubmissionPtr submission;
    boost::shared_ptr<RandomTree> tree;
};

// One round: random trees submitted from two threads while a third cancels single
// submissions, all work or the deques' work, and the round ends with terminate from one
// to three threads at once, at a random moment or once the work has finished.
void runRound(std::uint64_t seed, TreeFaults& faults)
{
    std::mt19937_64 rng(seed);
    const ForkJoinPoolPtr pool = startedPool(1 + static_cast<int>(rng() % 4));
    std::mutex mutex;
    std::vector<Submitted> submitted;
    std::atomic<bool> stop{false};

    std::vector<std::thread> threads;
    // The rng() in the capture runs on this thread before the new one starts. Each thread then has
    // a generator of its own, and the round's generator needs no lock.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, seed = rng()] {
            std::mt19937_64 r(seed);
            for (int n = 0; n < 40 && !stop; ++n) {
                auto tree = boost::shared_ptr<RandomTree>(new RandomTree(r(), 3 + static_cast<int>(r() % 3), faults));
                SubmissionPtr s;
                try {
                    s = pool->submit(tree);
                } catch (const std::logic_error&) {
                    // submit throws logic_error once the pool is terminating, which is the usual
                    // end for a submitter in a round cut short.
                    return;  // terminated
                }
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    submitted.push_back({s, tree});
                }
                // Now and then cancelled about when a worker takes it.
                if (r() % 3 == 0) {
                    volatile std::uint64_t sink = 0;
                    // Spinning for up to 19999 steps gives short, varied delays, finer than a
                    // sleep would, so that the cancel can land close to the moment a worker takes
                    // the task.
                    for (std::uint64_t i = r() % 20000; i > 0; --i)
                        sink = sink + i;
                    s->cancel();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(r() % 100));
            }
        });
    threads.emplace_back([&, seed = rng()] {
        std::mt19937_64 r(seed);
        while (!stop) {
            // One pass in eight cancels everything and one in eight the workers' queued tasks. The
            // other six pick a single submission and cancel it one time in three, which is a
            // quarter of the passes.
            switch (r() % 8) {
            case 0:
                pool->cancelAll();
                break;
            case 1:
                pool->cancelQueuedWorkerTasks();
                break;
            default: {
                SubmissionPtr s;
                {
                    // The pointer is copied under the lock because a push_back may move the
                    // vector's elements. The cancel follows outside it, so it does not hold up the
                    // submitters.
                    std::lock_guard<std::mutex> guard(mutex);
                    if (!submitted.empty())
                        s = submitted[r() % submitted.size()].submission;
                }
                if (s && r() % 3 == 0)
                    s->cancel();
            }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(r() % 500));
        }
    });

    // About one round in three lets the submitters finish and waits for their work. The others
    // terminate within 20 ms, usually with work still going on. The cancelling thread carries on
    // in both cases.
    if (rng() % 3 == 0) {
        threads[0].join();
        threads[1].join();
        std::vector<Submitted> all;
        {
            std::lock_guard<std::mutex> guard(mutex);
            all = submitted;
        }
        for (const Submitted& s : all) {
            try {
                // Failures are expected here, from the trees as well as from the cancels. What
                // counts is that the wait returns; if it does not, the round's watchdog is still
                // counting.
                s.submission->awaitInvoke();
            } catch (const std::exception&) {
            }
        }
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    }
    std::vector<std::thread> terminators;
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
        terminators.emplace_back([&] { pool->terminate(); });
    for (auto& t : terminators)
        t.join();
    // Set only after the terminators have returned, so submits and cancels keep hitting the pool
    // while it shuts down.
    stop = true;
    // In a round that waited for the work, the two submitters have been joined already, and
    // joining them again would throw.
    for (auto& t : threads)
        if (t.joinable())
            t.join();

    // No lock is needed from here on, as the threads that used the vector have been joined.
    for (const Submitted& s : submitted) {
        EXPECT_TRUE(s.submission->isCompleted()) << "seed " << seed;
        // A tree that never ran has heard of its cancel, exactly once.
        EXPECT_LE(s.tree->cancels, 1) << "seed " << seed;
        EXPECT_TRUE(s.tree->started > 0 || s.tree->cancels == 1)
            << "seed " << seed << ": a submission's task neither ran nor heard of its cancel";
        EXPECT_TRUE(s.tree->isDone()) << "seed " << seed;
    }
}

TEST(ForkJoinPoolStressTest, RandomTreesUnderCancelAndTerminateStorms)
{
    const std::uint64_t seed = stressSeed("ForkJoinPoolStressTest");
    const auto end = std::chrono::steady_clock::now() + stressDuration(3s, 20s);
    std::mt19937_64 rng(seed);
    TreeFaults faults;
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end && !testing::Test::HasFailure()) {
        // Each round takes exactly one number from this generator, so round n gets the same seed
        // however the earlier rounds went.
        const std::uint64_t roundSeed = rng();
        // Made anew on each pass, so the 60 seconds apply to one round. The text carries the round
        // and the seed needed to repeat it.
        Watchdog dog(60s, "pool stress round " + std::to_string(rounds) + " of HM_STRESS_SEED=" + std::to_string(seed));
        runRound(roundSeed, faults);
        ++rounds;
    }
    EXPECT_EQ(faults.lostFailures, 0) << "joins that missed a child's failure";
    EXPECT_EQ(faults.leftRunning, 0) << "nodes that left a child running";
    std::printf("%d rounds\n", rounds);
}

TEST(ForkJoinPoolStressTest, FailuresOfStolenChildrenAlwaysReachTheJoiner)
{
    // Two forkers keep forking failing children for four workers and join the oldest
    // first, the one a thief most likely took: its failure lands while they wait.
    const auto end = std::chrono::steady_clock::now() + stressDuration(1s, 5s);
    const ForkJoinPoolPtr pool = startedPool(4);
    std::atomic<long> joins{0}, lost{0};
    const auto forker = [&] {
        // The lambda runs as a task, so current() is the worker executing it, the one that must do
        // the joining.
        ForkJoinWorkerThread* me = ForkJoinWorkerThread::current();
        while (std::chrono::steady_clock::now() < end) {
            std::vector<boost::shared_ptr<FailingTask>> kids;
            for (int i = 0; i < 4; ++i) {
                kids.push_back(boost::shared_ptr<FailingTask>(new FailingTask));
                kids.back()->fork();
            }
            for (const auto& k : kids) {
                try {
                    me->joinTask(k);
                    // Reached only when joinTask did not throw. Since the task throws right after
                    // setting threw, a set flag here means that its failure was lost.
                    lost += k->threw ? 1 : 0;
                } catch (const std::exception&) {
                }
                ++joins;
            }
        }
    };
    // Two forkers on four workers leave two workers free to steal the children.
    const SubmissionPtr a = pool->submit(fnTask(forker));
    const SubmissionPtr b = pool->submit(fnTask(forker));
    a->awaitInvoke();
    b->awaitInvoke();
    pool->terminate();
    EXPECT_EQ(lost, 0) << "of " << joins << " joins";
    std::printf("%ld joins\n", joins.load());
}

} // namespace
} // namespace hm::util::fj

// The host-memory pixel pool over the test host: workers' blocks made on the main
// thread, the block layout, the retries and the heap fall-back, and the end of a run.
#include "plugin/host/PSWrapperError.h"
#include "plugin/ps/HostPixelPool.h"

#include "hosttest/fakehost/FakeHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using hm::PhotoshopBufferAllocator;

// Runs the pixel pool against a fake host and checks where blocks come from, how they are counted
// and that they are given back. Worker threads ask for blocks while the main thread runs an event
// loop, because the pool makes host calls on that thread only. Most tests end by comparing the
// pool's own counts with the host's record of live buffers and calls. The tests also cover
// refusals, kept blocks, and stopping and resuming the hand-over to the main thread.
class HostPixelPoolTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv, so these must live as long as the
        // static application does.
        static int argc = 1;
        static char name[] = "HostPixelPoolTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    // Runs the main thread's event loop while `workers` threads run body(i), as the
    // host's main thread does during a run; returns when all have ended.
    template <class Body>
    static void serveWhile(int workers, Body body)
    {
        QEventLoop loop;
        std::atomic<int> running{workers};
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([&, i] {
                body(i);
                // The last worker to finish ends the loop. The quit is queued because a direct
                // call made before exec() has started would be lost, and the loop would then run
                // on. With no workers nobody would post it, so the count must be at least 1.
                if (running.fetch_sub(1) == 1)
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        loop.exec();
        for (std::thread& t : threads)
            t.join();
        // The workers' last returns are queued events.
        QCoreApplication::sendPostedEvents();
    }

    hm::fake::FakeHost host;
};

// Ends the process when a scope outlives its limit: a deadlock would otherwise hang.
class Watchdog {
public:
    // The text is kept as a pointer, not copied, so it must outlive the thread; a string literal
    // does.
    explicit Watchdog(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not end\n", what);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            // The flag is set under the lock, so the change cannot fall between the thread's test
            // of it and its wait, where the notification would be missed.
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last, because members are built in this order and the thread uses the three above
    // as soon as it starts.
    std::thread thread_;
};

TEST_F(HostPixelPoolTest, WorkerBlockComesFromTheHostOnTheMainThreadWithItsAddressInFront)
{
    PhotoshopBufferAllocator pool(host.basic());
    void* p = nullptr;
    serveWhile(1, [&](int) { p = pool.allocate(65536, 0); });

    ASSERT_EQ(host.buffers_.size(), 1u);
    const auto [b, size] = *host.buffers_.begin();
    // The request of 65536 bytes plus 280 bytes of padding.
    EXPECT_EQ(size, 65816u);
    EXPECT_TRUE(host.offThreadCalls().empty());
    EXPECT_EQ(pool.totalBytes(), 65816u);

    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(b);
    EXPECT_EQ(a % 256, 0u);
    // Leaves room for the 16 bytes in front of the block, where the host's own address is stored.
    EXPECT_GE(a, start + 16);
    EXPECT_LE(a + 65536, start + size);
    char* stored = nullptr;
    std::memcpy(&stored, static_cast<char*>(p) - 16, sizeof stored);
    EXPECT_EQ(stored, b); // every byte of the address, not its low half
    std::memset(p, 0xA5, 65536);

    serveWhile(1, [&](int) { pool.deallocate(p, 65536); });
    EXPECT_EQ(host.liveBuffers(), 0u);
    EXPECT_EQ(pool.totalBytes(), 0u);
    EXPECT_TRUE(host.faults().empty());
    EXPECT_TRUE(host.offThreadCalls().empty());
}

TEST_F(HostPixelPoolTest, RefusedBlocksAreRetriedWithGrowingWaitsThenComeFromTheHeap)
{
    std::vector<unsigned> waits;
    // The wait is passed in and only recorded, so the test does not sleep through the pauses,
    // which add up to 1023000 microseconds.
    PhotoshopBufferAllocator pool(host.basic(), [&](unsigned us) { waits.push_back(us); });
    host.failAlways("Buffer.New", 1);

    void* first = pool.allocate(1000, 0);
    EXPECT_EQ(host.uses("Buffer.New"), 10);
    const std::vector<unsigned> doubling{1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 512000};
    EXPECT_EQ(waits, doubling);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 256, 0u);

    // With a heap block out, a refusal goes to the heap without waiting.
    void* second = pool.allocate(1000, 0);
    // One more try after the first ten: the host is still asked once before the heap is used.
    EXPECT_EQ(host.uses("Buffer.New"), 11);
    EXPECT_EQ(waits.size(), 10u);
    EXPECT_EQ(pool.counts().heapBlocks, 2u);
    // The total covers host memory only, so two live heap blocks leave it at 0.
    EXPECT_EQ(pool.totalBytes(), 0u);
    std::memset(first, 1, 1000);
    std::memset(second, 2, 1000);

    pool.deallocate(first, 1000);
    pool.deallocate(second, 1000);
    // Heap blocks must not be handed to the host, which never made them.
    EXPECT_EQ(host.uses("Buffer.Dispose"), 0);
    EXPECT_EQ(pool.counts().heapBlocks, 0u);
    // This count runs over the pool's life and does not drop on a return, unlike heapBlocks.
    EXPECT_EQ(pool.counts().heapTaken, 2u);
}

TEST_F(HostPixelPoolTest, ABlockWhoseHostSizeWouldNotFitAnIntComesFromTheHeap)
{
    PhotoshopBufferAllocator pool(host.basic());
    // The smallest size that is too large: with the padding added it comes to INT_MAX + 1. The
    // host is not asked at all.
    const std::size_t n = std::size_t(INT_MAX) - PhotoshopBufferAllocator::PADDING_SIZE + 1;
    void* p = pool.allocate(n, 0);
    EXPECT_EQ(host.uses("Buffer.New"), 0);
    EXPECT_EQ(pool.counts().heapBlocks, 1u);
    pool.deallocate(p, n);
    EXPECT_EQ(pool.counts().heapBlocks, 0u);

    // Later blocks come from the host again.
    void* q = pool.allocate(1000, 0);
    EXPECT_EQ(host.uses("Buffer.New"), 1);
    pool.deallocate(q, 1000);
    EXPECT_EQ(host.liveBuffers(), 0u);
}

TEST_F(HostPixelPoolTest, ReturningABlockWithAnotherSizeEndsTheProcess)
{
    // Runs the dying statement in a freshly started process, since forking one that may already
    // have threads is risky.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PhotoshopBufferAllocator pool(host.basic());
    void* p = pool.allocate(4096, 0);
    EXPECT_DEATH(pool.deallocate(p, 4000), "sz == n \\+ PADDING_SIZE");
    // The death took place in a child process, so here the block is still out and has to be
    // returned with its true size, 4096.
    pool.deallocate(p, 4096);
    EXPECT_EQ(host.liveBuffers(), 0u);
}

TEST_F(HostPixelPoolTest, ManyWorkersLeaveNoBlockBehind)
{
    PhotoshopBufferAllocator pool(host.basic());
    constexpr int kWorkers = 8;
    constexpr int kRounds = 1000;
    serveWhile(kWorkers, [&](int w) {
        // A fixed seed per worker repeats the same sizes on each run, while the interleaving of
        // the threads still varies.
        std::minstd_rand rng(unsigned(w) + 1);
        std::vector<std::pair<void*, std::size_t>> held;
        for (int r = 0; r < kRounds; ++r) {
            const std::size_t n = 1 + rng() % 70000;
            auto* p = static_cast<unsigned char*>(pool.allocate(n, 0));
            p[0] = p[n - 1] = static_cast<unsigned char>(r);
            held.emplace_back(p, n);
            // A few blocks stay out for a while, as tiles do.
            if (held.size() > rng() % 4) {
                pool.deallocate(held.front().first, held.front().second);
                held.erase(held.begin());
            }
        }
        for (const auto& [p, n] : held)
            pool.deallocate(p, n);
    });

    // One host call per request, 8000 in all, shows that nothing was retried or reused while
    // keeping is off.
    EXPECT_EQ(host.uses("Buffer.New"), kWorkers * kRounds);
    EXPECT_EQ(host.liveBuffers(), 0u);
    EXPECT_EQ(pool.totalBytes(), 0u);
    const PhotoshopBufferAllocator::Counts counts = pool.counts();
    EXPECT_EQ(counts.hostBlocks, 0u);
    EXPECT_EQ(counts.heapTaken, 0u);
    EXPECT_TRUE(host.offThreadCalls().empty());
    EXPECT_TRUE(host.faults().empty());
}

TEST_F(HostPixelPoolTest, KeptBlocksServeLaterTilesOnceEachAndGoBackToTheHostAtTheEnd)
{
    PhotoshopBufferAllocator pool(host.basic());
    pool.keepFreedBlocks(true);
    constexpr int kWorkers = 8;
    constexpr int kRounds = 1000;
    // A few tile sizes, as a render asks for.
    const std::size_t sizes[] = {65536, 393216, 172032, 100};
    std::mutex liveMutex;
    std::unordered_set<void*> live;
    std::atomic<int> handedTwice{0};
    serveWhile(kWorkers, [&](int w) {
        std::minstd_rand rng(unsigned(w) + 1);
        std::vector<std::pair<void*, std::size_t>> held;
        for (int r = 0; r < kRounds; ++r) {
            const std::size_t n = sizes[rng() % std::size(sizes)];
            auto* p = static_cast<unsigned char*>(pool.allocate(n, 0));
            {
                const std::lock_guard<std::mutex> lock(liveMutex);
                // An address already in the set would mean that the pool gave one block to two
                // holders at once.
                if (!live.insert(p).second)
                    ++handedTwice;
            }
            p[0] = p[n - 1] = static_cast<unsigned char>(r);
            held.emplace_back(p, n);
            if (held.size() > rng() % 4) {
                {
                    const std::lock_guard<std::mutex> lock(liveMutex);
                    // Erased before the return: once the pool has the block, another worker may
                    // get the same address and would be counted as a double.
                    live.erase(held.front().first);
                }
                pool.deallocate(held.front().first, held.front().second);
                held.erase(held.begin());
            }
        }
        for (const auto& [p, n] : held) {
            {
                const std::lock_guard<std::mutex> lock(liveMutex);
                live.erase(p);
            }
            pool.deallocate(p, n);
        }
    });

    EXPECT_EQ(handedTwice.load(), 0);
    // Most requests were served from kept blocks, with no trip to the main thread.
    EXPECT_LT(host.uses("Buffer.New"), kWorkers * kRounds / 10);
    const PhotoshopBufferAllocator::Counts counts = pool.counts();
    EXPECT_EQ(counts.hostBlocks, 0u);
    // Kept blocks still belong to the host, so they count as live buffers there although no worker
    // holds them.
    EXPECT_EQ(counts.keptBlocks, host.liveBuffers());
    EXPECT_EQ(host.uses("Buffer.Dispose"), 0);

    pool.stopMarshalling();
    EXPECT_EQ(pool.counts().keptBlocks, 0u);
    EXPECT_EQ(host.liveBuffers(), 0u);
    // Each block the host made was disposed of by the stop, with no events needing to be processed
    // afterwards.
    EXPECT_EQ(host.uses("Buffer.Dispose"), host.uses("Buffer.New"));
    EXPECT_EQ(pool.totalBytes(), 0u);
    EXPECT_EQ(pool.counts().heapTaken, 0u);
    EXPECT_TRUE(host.offThreadCalls().empty());
    EXPECT_TRUE(host.faults().empty());
}

TEST_F(HostPixelPoolTest, AHostWithoutRoomGetsTheKeptBlocksBackBeforeAnyHeapBlock)
{
    // The wait callback fails the test, so the kept blocks must be given back before the pool
    // starts to wait.
    PhotoshopBufferAllocator pool(host.basic(), [](unsigned) { FAIL() << "waited for the host"; });
    pool.keepFreedBlocks(true);
    // The kept block takes 16280 bytes and the new one needs 8280. Together that is 24560, over
    // the limit, but the new one fits alone.
    host.bufferLimit = 20000;
    void* big = pool.allocate(16000, 0);
    pool.deallocate(big, 16000);
    ASSERT_EQ(pool.counts().keptBlocks, 1u);

    // No room beside the kept block: it goes back, and the host makes the new one.
    void* small = nullptr;
    serveWhile(1, [&](int) { small = pool.allocate(8000, 0); });
    // One call for the big block, one that was refused and one that succeeded after the kept block
    // went back.
    EXPECT_EQ(host.uses("Buffer.New"), 3);
    EXPECT_EQ(host.uses("Buffer.Dispose"), 1);
    EXPECT_EQ(pool.counts().keptBlocks, 0u);
    EXPECT_EQ(pool.counts().heapTaken, 0u);
    EXPECT_EQ(pool.totalBytes(), 8280u);

    pool.deallocate(small, 8000);
    // The small block was kept on its return; switching keeping off is what gives it to the host.
    pool.keepFreedBlocks(false);
    EXPECT_EQ(host.liveBuffers(), 0u);
    EXPECT_EQ(pool.totalBytes(), 0u);
}

TEST_F(HostPixelPoolTest, AfterStopMarshallingAMainThreadThatBlocksCannotDeadlock)
{
    PhotoshopBufferAllocator pool(host.basic());
    constexpr int kWorkers = 8;
    std::atomic<int> phase{0}; // 1: stopped marshalling, 2: one more block each, then end
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (;;) {
                // Read before the allocation, so a worker that sees 1 makes its last request
                // wholly after marshalling has stopped.
                const bool last = phase.load() == 1;
                void* p = pool.allocate(8192, 0);
                pool.deallocate(p, 8192);
                if (last)
                    return;
            }
        });

    // Serve until the workers take host blocks all the time.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Waits for 200 host calls so that the stop comes while workers are busy with requests,
        // not before they have begun.
        if (host.uses("Buffer.New") >= 200)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    poll.stop();

    {
        const Watchdog watchdog("joining the workers after stopMarshalling", std::chrono::seconds(60));
        // Must come before the phase changes and the joins. A worker still waiting for the main
        // thread would never finish, because the joins process no events.
        pool.stopMarshalling();
        phase.store(1);
        // Joined without processing events, as a shutdown does.
        for (std::thread& t : workers)
            t.join();
    }
    QCoreApplication::sendPostedEvents();

    // Each of the eight workers takes at least its last block from the heap. More are possible,
    // since a worker may go round again before it sees the phase.
    EXPECT_GE(pool.counts().heapTaken, std::size_t(kWorkers));
    EXPECT_EQ(pool.counts().heapBlocks, 0u);
    EXPECT_EQ(host.liveBuffers(), 0u);
    EXPECT_EQ(pool.totalBytes(), 0u);
    EXPECT_TRUE(host.offThreadCalls().empty());

    // Resumed, a worker's block comes from the host again.
    pool.resumeMarshalling();
    // Taken as a base because the number of host calls made so far depends on thread timing.
    const int before = host.uses("Buffer.New");
    void* p = nullptr;
    serveWhile(1, [&](int) { p = pool.allocate(100, 0); });
    EXPECT_EQ(host.uses("Buffer.New"), before + 1);
    pool.deallocate(p, 100);
    EXPECT_EQ(host.liveBuffers(), 0u);
}

// The host's refusal, not an assertion of ours: the host's code and the suite it refused.
TEST_F(HostPixelPoolTest, AMissingBufferSuiteFailsConstruction)
{
    host.withoutSuite(HOST_BUFFER_SUITE);
    try {
        PhotoshopBufferAllocator pool(host.basic());
        FAIL() << "constructed without the suite";
    } catch (const hm::PSWrapperError& e) {
        // Only a code other than 0 is required, while the message has to name both the call and
        // the suite.
        EXPECT_NE(e.code, 0);
        EXPECT_NE(std::string(e.what()).find(std::string("AcquireSuite \"") + HOST_BUFFER_SUITE), std::string::npos)
            << e.what();
    }
    // A constructor that throws gets no destructor call, so it must itself release any suite it
    // had already acquired.
    EXPECT_EQ(host.liveSuites(), 0);
}

} // namespace

#include "CountingPixelPool.h"
#include "MessageOf.h"

#include "tincture/ByteBuffer.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hm {
namespace {

TEST(MallocBufferAllocatorTest, PageAccountingAndAlignment)
{
    struct Case {
        std::size_t n;
        std::int64_t pages;
    } cases[] = {{0, 1}, {1, 1}, {7928, 1}, {7929, 2}, {8192, 2}, {3 * 8192, 4}, {1 << 20, 129},
                 // Large blocks too are whole 8 KiB pages, not whole 2 MiB ones.
                 {MallocBufferAllocator::kLargeBlock - 1, 257}, {MallocBufferAllocator::kLargeBlock, 257},
                 {(std::size_t(9) << 20) + 12345, 1154}};
    MallocBufferAllocator pool;
    std::vector<std::pair<void*, std::size_t>> held;
    std::int64_t pages = 0;
    for (const Case& c : cases) {
        void* p = pool.allocate(c.n, 0);
        pages += c.pages;
        EXPECT_EQ(pool.pagesInUse.load(), pages) << c.n;
        EXPECT_EQ(pool.totalBytes(), std::uint64_t(pages) * 8192) << c.n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 256, 0u) << c.n;
        // The block address sits in the word below the pointer, 9 to 264 bytes into the block.
        auto* block = static_cast<unsigned char*>(*(static_cast<void**>(p) - 1));
        std::ptrdiff_t into = static_cast<unsigned char*>(p) - block;
        EXPECT_GE(into, 9);
        EXPECT_LE(into, 264);
        if (MallocBufferAllocator::isLarge(c.n)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % MallocBufferAllocator::kHugePageSize, 0u) << c.n;
        }
        std::memset(p, 0xAB, c.n);  // the whole request is usable (asan checks the end)
        held.emplace_back(p, c.n);
    }
    for (auto [p, n] : held)
        pool.deallocate(p, n);
    EXPECT_EQ(pool.totalBytes(), 0u);
    pool.deallocate(nullptr, 100);  // a null block from a failed request is ignored
    EXPECT_EQ(pool.pagesInUse.load(), 0);
}

// Staged malloc (and mapping) failures: the pool retries with doubling waits, then gives up.
struct StagedCalls {
    static inline int failures = 0;
    static inline int mallocCalls = 0;
    static inline std::vector<unsigned> waits;

    static void* malloc(std::size_t n)
    {
        ++mallocCalls;
        return failures-- > 0 ? nullptr : std::malloc(n);
    }
    static void* map(std::size_t n)
    {
        ++mallocCalls;
        return failures-- > 0 ? nullptr : MallocBufferAllocator::mapHugePages(n);
    }
    static void sleep(unsigned us) { waits.push_back(us); }
    static std::uint64_t memory() { return available; }
    static MallocBufferAllocator::SystemCalls calls()
    {
        return {&StagedCalls::malloc, &std::free, &StagedCalls::sleep, &StagedCalls::map,
                &MallocBufferAllocator::unmapPages, &StagedCalls::memory};
    }
    static constexpr std::uint64_t kMachineMemory = 64 << 20;
    static inline std::uint64_t available = kMachineMemory;
    static void reset(int f)
    {
        available = kMachineMemory;
        failures = f;
        mallocCalls = 0;
        waits.clear();
    }
};

TEST(MallocBufferAllocatorTest, RetriesWithDoublingWaits)
{
    MallocBufferAllocator pool(StagedCalls::calls());

    StagedCalls::reset(9);
    void* p = pool.allocate(100, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(StagedCalls::mallocCalls, 10);
    EXPECT_EQ(StagedCalls::waits, (std::vector<unsigned>{1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000}));
    pool.deallocate(p, 100);

    for (std::size_t n : {std::size_t(100), MallocBufferAllocator::kLargeBlock}) {
        StagedCalls::reset(10);
        EXPECT_THROW(pool.allocate(n, 0), std::bad_alloc);
        StagedCalls::reset(10);
        const std::string mb = n == 100 ? "1 MB" : "2 MB";
        // A sentence with what the work needed, not "std::bad_alloc".
        EXPECT_EQ(test::messageOf([&] { pool.allocate(n, 0); }),
                  "memory ran out: the work needed " + mb + " (a block of " + mb +
                      " beyond the 0 MB it held); close other programs or use a smaller picture");
        EXPECT_EQ(StagedCalls::mallocCalls, 10);
        ASSERT_EQ(StagedCalls::waits.size(), 10u);
        EXPECT_EQ(StagedCalls::waits.back(), 512000u);  // the last wait passes before the throw
        EXPECT_EQ(pool.totalBytes(), 0u);
    }

    StagedCalls::reset(2);
    p = pool.allocate(MallocBufferAllocator::kLargeBlock, 0);
    EXPECT_EQ(StagedCalls::mallocCalls, 3);
    pool.deallocate(p, MallocBufferAllocator::kLargeBlock);
    EXPECT_EQ(pool.totalBytes(), 0u);
}

TEST(MallocBufferAllocatorTest, SizesBeyondTheArithmeticOrTheMachineAreRefusedAtOnce)
{
    MallocBufferAllocator pool(StagedCalls::calls());
    StagedCalls::reset(0);
    for (std::size_t n : {SIZE_MAX, SIZE_MAX - 0x2000, MallocBufferAllocator::kMaxRequest + 1,
                          std::size_t(StagedCalls::kMachineMemory) + 1})
        EXPECT_THROW(pool.allocate(n, 0), std::length_error) << n;
    EXPECT_EQ(StagedCalls::mallocCalls, 0);  // no wrapped-around block, no retries
    // As much as the machine has is granted: its pages are committed only as written.
    void* p = pool.allocate(StagedCalls::kMachineMemory, 0);
    pool.deallocate(p, StagedCalls::kMachineMemory);
    EXPECT_EQ(pool.totalBytes(), 0u);
    // Above 4 GiB the total stays exact.
    pool.pagesInUse = 1 << 20;
    EXPECT_EQ(pool.totalBytes(), std::uint64_t(1) << 33);
    pool.pagesInUse = 0;
}

// What the machine has available is asked when a large block is taken, not once: other
// programs come and go.  A block beyond it is refused at once, in words.
TEST(MallocBufferAllocatorTest, ABlockBeyondWhatIsAvailableNowIsRefusedInWords)
{
    MallocBufferAllocator pool(StagedCalls::calls());
    StagedCalls::reset(0);
    StagedCalls::available = 16 << 20;
    const std::string message = test::messageOf([&] { pool.allocate(32 << 20, 0); });
    EXPECT_EQ(message, "PixelPool: a block of 33554432 bytes (32 MB) is more than the 16 MB of memory this machine "
                       "has available; close other programs or use a smaller picture");
    EXPECT_EQ(StagedCalls::mallocCalls, 0);
    StagedCalls::available = 40 << 20;
    void* p = pool.allocate(32 << 20, 0);
    EXPECT_EQ(StagedCalls::mallocCalls, 1);
    pool.deallocate(p, 32 << 20);
    EXPECT_EQ(pool.totalBytes(), 0u);
}

// System calls that count the blocks taken and given back.
struct CountedCalls {
    static inline std::atomic<int> taken{0};
    static inline std::atomic<int> returned{0};

    static void* malloc(std::size_t n)
    {
        ++taken;
        return std::malloc(n);
    }
    static void free(void* p)
    {
        ++returned;
        std::free(p);
    }
    static void* map(std::size_t n)
    {
        ++taken;
        return MallocBufferAllocator::mapHugePages(n);
    }
    static void unmap(void* p, std::size_t n)
    {
        ++returned;
        MallocBufferAllocator::unmapPages(p, n);
    }
    static void sleep(unsigned) {}
    static std::uint64_t memory() { return 0; }
    static MallocBufferAllocator::SystemCalls calls()
    {
        taken = 0;
        returned = 0;
        return {&CountedCalls::malloc, &CountedCalls::free, &CountedCalls::sleep, &CountedCalls::map,
                &CountedCalls::unmap, &CountedCalls::memory};
    }
};

TEST(MallocBufferAllocatorTest, LargeBlocksReturnedDuringWorkAreHandedOutAgainAndGoBackWhenItEnds)
{
    MallocBufferAllocator pool(CountedCalls::calls());
    const std::size_t a = MallocBufferAllocator::kLargeBlock, b = a + (std::size_t(3) << 20);
    auto block = [](std::size_t n) { return MallocBufferAllocator::blockSize(n); };
    // No work: a returned block goes back at once.
    pool.deallocate(pool.allocate(a, 0), a);
    EXPECT_EQ(CountedCalls::returned, 1);

    pool.keepBlocks();
    void* first = pool.allocate(a, 0);
    void* second = pool.allocate(b, 0);
    pool.deallocate(first, a);
    pool.deallocate(second, b);
    pool.deallocate(pool.allocate(1000, 0), 1000);  // small blocks go back to malloc
    EXPECT_EQ(CountedCalls::returned, 2);
    EXPECT_EQ(pool.totalBytes(), 0u);
    EXPECT_EQ(pool.keptBytes(), block(a) + block(b));
    // The same block size gets a kept block back.
    EXPECT_EQ(pool.allocate(a + 100, 0), first);
    EXPECT_EQ(pool.allocate(b, 0), second);
    EXPECT_EQ(CountedCalls::taken, 4);
    EXPECT_EQ(pool.totalBytes(), block(a + 100) + block(b));
    pool.deallocate(first, a + 100);
    pool.deallocate(second, b);
    // A request that no kept block fits gives back the longest kept ones, its size's
    // worth, before it takes a fresh block.
    void* other = pool.allocate(a + (std::size_t(1) << 20), 0);
    EXPECT_EQ(CountedCalls::taken, 5);
    EXPECT_EQ(CountedCalls::returned, 4);
    EXPECT_EQ(pool.keptBytes(), 0u);
    pool.deallocate(other, a + (std::size_t(1) << 20));

    // Overlapping work: the blocks go back when the last of it ends.
    pool.keepBlocks();
    pool.releaseKeptBlocks();
    EXPECT_EQ(CountedCalls::returned, 4);
    pool.releaseKeptBlocks();
    EXPECT_EQ(pool.keptBytes(), 0u);
    EXPECT_EQ(CountedCalls::returned, CountedCalls::taken.load());
    pool.deallocate(pool.allocate(a, 0), a);
    EXPECT_EQ(CountedCalls::returned, CountedCalls::taken.load());
}

// Malloc'd tile blocks kept during work go to the next request they fit, of any shape,
// and still count as their own size; mapped blocks and blocks below a tile's size do not.
TEST(MallocBufferAllocatorTest, KeptTileBlocksServeTheSmallestRequestTheyFit)
{
    MallocBufferAllocator pool(CountedCalls::calls());
    const std::size_t tile = 256 * 256 * 3, edge = 112 * 256 * 3, gathered = 264 * 272 * 3;
    auto block = [](std::size_t n) { return MallocBufferAllocator::blockSize(n); };
    pool.keepBlocks();
    void* big = pool.allocate(gathered, 0);
    void* mid = pool.allocate(tile, 0);
    void* mapped = pool.allocate(MallocBufferAllocator::kLargeBlock, 0);
    pool.deallocate(big, gathered);
    pool.deallocate(mid, tile);
    pool.deallocate(mapped, MallocBufferAllocator::kLargeBlock);
    pool.deallocate(pool.allocate(MallocBufferAllocator::kKeptSmallest - 1, 0),
                    MallocBufferAllocator::kKeptSmallest - 1);
    EXPECT_EQ(CountedCalls::taken, 4);
    EXPECT_EQ(CountedCalls::returned, 1);

    EXPECT_EQ(pool.allocate(edge, 0), mid);
    EXPECT_EQ(pool.totalBytes(), block(tile));
    EXPECT_EQ(pool.allocate(edge, 0), big);
    EXPECT_EQ(pool.totalBytes(), block(tile) + block(gathered));
    void* fresh = pool.allocate(edge, 0);  // the mapped block is no tile block
    EXPECT_EQ(CountedCalls::taken, 5);
    pool.deallocate(mid, edge);
    pool.deallocate(big, edge);
    pool.deallocate(fresh, edge);
    EXPECT_EQ(pool.totalBytes(), 0u);
    EXPECT_EQ(pool.keptBytes(), block(tile) + block(gathered) + block(edge) + block(MallocBufferAllocator::kLargeBlock));
    pool.releaseKeptBlocks();
    EXPECT_EQ(pool.keptBytes(), 0u);
    EXPECT_EQ(CountedCalls::returned, CountedCalls::taken.load());
}

TEST(MallocBufferAllocatorTest, KeepsNoMoreThanItsBound)
{
    MallocBufferAllocator pool(CountedCalls::calls());
    pool.keepBlocks();
    const std::size_t n = std::size_t(3) << 20;
    std::vector<void*> held;
    for (std::size_t bytes = 0; bytes < 2 * MallocBufferAllocator::kKeptBytes; bytes += n)
        held.push_back(pool.allocate(n, 0));
    for (void* p : held)
        pool.deallocate(p, n);
    const std::size_t fit = MallocBufferAllocator::kKeptBytes / MallocBufferAllocator::blockSize(n);
    EXPECT_EQ(pool.keptBytes(), fit * MallocBufferAllocator::blockSize(n));
    EXPECT_EQ(CountedCalls::returned, int(held.size() - fit));
    pool.releaseKeptBlocks();
    EXPECT_EQ(CountedCalls::returned, CountedCalls::taken.load());
}

// Workers take and return blocks of a few sizes while work begins and ends around them:
// no block is handed out twice (each holder's pattern survives) and every block taken
// from the system goes back once no work runs.
TEST(MallocBufferAllocatorTest, ThreadsShareKeptBlocksSafely)
{
    MallocBufferAllocator pool(CountedCalls::calls());
    std::atomic<bool> stop{false};
    std::thread spells([&] {
        while (!stop) {
            pool.keepBlocks();
            std::this_thread::yield();
            pool.releaseKeptBlocks();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t)
        workers.emplace_back([&pool, t] {
            const std::size_t sizes[] = {4000, MallocBufferAllocator::kLargeBlock, 3 << 20};
            for (int i = 0; i < 300; ++i) {
                const std::size_t n = sizes[(i + t) % 3];
                auto* p = static_cast<unsigned char*>(pool.allocate(n, 0));
                for (std::size_t k = 0; k < n; k += 4093)
                    p[k] = static_cast<unsigned char>(t + 1);
                std::this_thread::yield();
                for (std::size_t k = 0; k < n; k += 4093)
                    ASSERT_EQ(p[k], t + 1);
                pool.deallocate(p, n);
            }
        });
    for (std::thread& w : workers)
        w.join();
    stop = true;
    spells.join();
    EXPECT_EQ(pool.keptBytes(), 0u);
    EXPECT_EQ(pool.totalBytes(), 0u);
    EXPECT_EQ(CountedCalls::returned, CountedCalls::taken.load());
}

TEST(ByteBufferTest, SharedBufferReturnsWithTheLastHolder)
{
    test::CountingPixelPool pool;
    {
        ImagePtr a = makeBackedImage(pool, {0, 0, 300, 200}, ColorModeRGB8(), {1, 1});
        ASSERT_EQ(pool.outstandingBlocks(), 1u);
        EXPECT_EQ(a->backingBuffer()->size, 300u * 200 * 3);
        ImagePtr b = a->subImage({10, 10, 20, 20}, {1, 1});
        EXPECT_EQ(b->backingBuffer(), a->backingBuffer());
        a.reset();
        EXPECT_EQ(pool.outstandingBlocks(), 1u);
    }
    EXPECT_EQ(pool.outstandingBlocks(), 0u);
}

TEST(ByteBufferTest, NullFromThePoolIsExhaustedMemory)
{
    test::CountingPixelPool pool;
    pool.failNext = 1;
    EXPECT_THROW(ByteBuffer(pool, 64), std::bad_alloc);
    EXPECT_EQ(pool.outstandingBlocks(), 0u);
}

} // namespace
} // namespace hm

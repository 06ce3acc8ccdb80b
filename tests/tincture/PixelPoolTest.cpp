#include "CountingPixelPool.h"

#include "tincture/ByteBuffer.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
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
    static std::uint64_t memory() { return kMachineMemory; }
    static MallocBufferAllocator::SystemCalls calls()
    {
        return {&StagedCalls::malloc, &std::free, &StagedCalls::sleep, &StagedCalls::map,
                &MallocBufferAllocator::unmapPages, &StagedCalls::memory};
    }
    static constexpr std::uint64_t kMachineMemory = 64 << 20;
    static void reset(int f)
    {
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

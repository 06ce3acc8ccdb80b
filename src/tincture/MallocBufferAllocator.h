#pragma once
// The heap pixel pool: a block is a malloc of whole 8 KiB pages, with the caller's
// pointer 256-byte aligned inside it and the block's address and size in the two words
// below it (malloc's blocks are 16-byte aligned, so both fit).  Blocks of kLargeBlock
// bytes and more (large images and tiles) are instead fresh anonymous mappings of
// whole 8 KiB pages, 2 MiB-aligned and advised as transparent huge pages: their first
// touch then costs one fault per 2 MiB instead of one per 4 KiB, which is most of the
// time of decoding a large file.  The part past the last whole 2 MiB gets ordinary
// pages, so a block never holds more memory than its bytes.  Where the kernel gives no
// huge pages they behave as ordinary pages.
// Either kind commits memory only when it is first written, so a header's claim costs
// address space, not memory, until pixels arrive.  When malloc (or the mapping) fails
// the call retries ten times, waiting 1, 2, 4 ... 512 ms, before it throws
// OutOfMemory (a std::bad_alloc that tells the sizes).
//
// While the engine works (keepBlocks .. releaseKeptBlocks) a returned block of a tile's
// size or more (kKeptSmallest) is kept, up to kKeptBytes in all, and handed out again:
// a mapped block for a request of its block size, a malloc'd one for the smallest
// request it fits (it still counts, and goes back, as its own size).  A run whose
// tiles or gathered images are large then maps, faults in and zeroes its blocks once,
// not for every tile.  A malloc'd tile block kept here goes to whichever worker asks
// next, for a tile of any of the run's shapes, where malloc's per-thread arenas would
// hand it only to the thread that took it: each arena then grows to its own thread's
// most, and together they held several tiles per worker more than the run ever used
// at once.  A large request that no kept block fits first gives back kept blocks of at
// least its size, the longest kept first: blocks of sizes no longer asked for make
// room for the new one instead of adding to it.  A smaller request does not: what it
// gave back would go to the arena of the thread that took it, seldom the asking one's.
// When the work ends the kept blocks go back to the system, and blocks returned while
// no work runs go back at once.
//
// Any thread may allocate and deallocate at any time: the page count is atomic and the
// kept blocks are under a mutex, held for no system call.  The sleep between attempts
// blocks only the calling thread.

#include "tincture/PixelPool.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hm {

struct MallocBufferAllocator : PixelPool {
    static constexpr std::size_t kPageSize = 8192;
    static constexpr std::size_t kHugePageSize = std::size_t(2) << 20;
    static constexpr std::size_t kLargeBlock = kHugePageSize;
    // Room below the caller's pointer for the alignment, the block address and size.
    static constexpr std::size_t kHeadroom = 264;
    static constexpr int kAttempts = 10;
    // Kept blocks, in bytes and in number, at most, and the smallest request kept.
    static constexpr std::size_t kKeptBytes = std::size_t(64) << 20;
    static constexpr std::size_t kKeptBlocks = 128;
    static constexpr std::size_t kKeptSmallest = std::size_t(64) << 10;
    static constexpr unsigned kFirstWaitMicros = 1000;

    // `size` bytes (whole pages) of fresh zero pages, 2 MiB-aligned and advised as huge
    // pages; null when there is no memory.
    static void* mapHugePages(std::size_t size) noexcept;
    static void unmapPages(void* block, std::size_t size) noexcept;
    // The memory the machine can give now without taking it from others, in bytes:
    // what the kernel reports as available plus free swap; 0 when unknown.
    static std::uint64_t availableMemory() noexcept;

    // The system calls the pool makes; tests replace them to stage failures.
    struct SystemCalls {
        void* (*malloc)(std::size_t);
        void (*free)(void*);
        void (*sleepMicros)(unsigned);
        void* (*map)(std::size_t) = &mapHugePages;
        void (*unmap)(void*, std::size_t) = &unmapPages;
        std::uint64_t (*available)() = &availableMemory;
    };
    static SystemCalls defaultSystemCalls() noexcept;

    explicit MallocBufferAllocator(SystemCalls calls = defaultSystemCalls());
    ~MallocBufferAllocator() override;

    // Throws std::length_error for a size whose block would not fit the address space,
    // or (for a large block that no kept one serves) exceeds what the machine has
    // available at the time, with a sentence naming both sizes; no retries: waiting
    // cannot help.  OutOfMemory when malloc keeps failing.
    void* allocate(std::size_t size, std::uintptr_t hint) override;
    // A null pointer is ignored.
    void deallocate(void* p, std::size_t size) override;
    // pagesInUse * 8192: whole pages, not the bytes asked for.
    std::uint64_t totalBytes() const override;
    void keepBlocks() override;
    void releaseKeptBlocks() override;
    // Bytes of the blocks kept for reuse (whole pages); not in totalBytes.
    std::uint64_t keptBytes() const;

    // Requests of this many bytes get a mapped block of huge pages.
    static bool isLarge(std::size_t n) noexcept { return n >= kLargeBlock; }
    // The block size for a request of n bytes: n + headroom raised to whole 8 KiB pages.
    static std::size_t blockSize(std::size_t n) noexcept
    {
        return (n + kHeadroom + kPageSize - 1) & ~(kPageSize - 1);
    }
    static constexpr std::size_t kMaxRequest = SIZE_MAX / 2 - kHeadroom - kHugePageSize;

    // 8 KiB pages currently handed out, and the most there have been at once.
    std::atomic<std::int64_t> pagesInUse{0};
    std::atomic<std::int64_t> peakPages{0};

private:
    struct Kept {
        void* p;  // as handed out
        std::size_t size;  // the block's, whole pages
        bool large;  // mapped, not malloc'd
    };

    // A kept block of the kind, or null: for a mapped one of `size` (blockSize) bytes,
    // for a malloc'd one the smallest of `size` or more, its size then put in `size`.
    void* takeKept(std::size_t& size, bool large);
    // The longest kept block, taken out of the kept ones; false when there is none, or
    // with onlyIdle while work runs.
    bool takeOldest(Kept& k, bool onlyIdle);
    // Kept blocks of `size` bytes or more (or all there are) back to the system, the
    // longest kept first.
    void giveBackKept(std::size_t size);
    // True when the block p is now kept.
    bool keep(void* p, std::size_t size, bool large);
    // The block p back to the system.
    void release(void* p, std::size_t size, bool large) noexcept;

    // The refusal of a block of n bytes beyond the memory available, or nothing.
    void refuseBeyondAvailable(std::size_t n) const;

    SystemCalls calls_;
    mutable std::mutex keptMutex_;
    int working_ = 0;  // begun pieces of work not yet ended; blocks are kept above 0
    std::vector<Kept> kept_;  // reserved up front: keeping allocates nothing
    std::size_t keptBytes_ = 0;
};

// A new heap pool.
boost::shared_ptr<MallocBufferAllocator> makeMallocBufferAllocator();

} // namespace hm

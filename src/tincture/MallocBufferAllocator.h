#pragma once
// The heap pixel pool: every block is a fresh malloc of whole 8 KiB pages, with the
// caller's pointer 256-byte aligned inside it.  When malloc fails the call retries ten
// times, waiting 1, 2, 4 ... 512 ms, before it throws std::bad_alloc.
//
// Any thread may allocate and deallocate at any time: the page count is atomic.  The
// sleep between attempts blocks only the calling thread.

#include "tincture/PixelPool.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hm {

struct MallocBufferAllocator : PixelPool {
    static constexpr std::size_t kPageSize = 8192;
    // Room below the caller's pointer for the alignment and the block address.
    static constexpr std::size_t kHeadroom = 264;
    static constexpr int kAttempts = 10;
    static constexpr unsigned kFirstWaitMicros = 1000;

    // The C library calls the pool makes; tests replace them to stage failures.
    struct SystemCalls {
        void* (*malloc)(std::size_t);
        void (*free)(void*);
        void (*sleepMicros)(unsigned);
    };
    static SystemCalls defaultSystemCalls() noexcept;

    explicit MallocBufferAllocator(SystemCalls calls = defaultSystemCalls());
    ~MallocBufferAllocator() override;

    // Throws std::length_error for a size whose block would not fit the address space
    // (no retries: waiting cannot help), std::bad_alloc when malloc keeps failing.
    void* allocate(std::size_t size, std::uintptr_t hint) override;
    // A null pointer is ignored.
    void deallocate(void* p, std::size_t size) override;
    // pagesInUse * 8192: whole pages, not the bytes asked for.
    std::uint64_t totalBytes() const override;

    // The block size for a request of n bytes: n + headroom raised to whole pages.
    static std::size_t blockSize(std::size_t n) noexcept { return (n + kHeadroom + kPageSize - 1) & ~(kPageSize - 1); }
    static constexpr std::size_t kMaxRequest = SIZE_MAX / 2 - kHeadroom - kPageSize;

    // 8 KiB pages currently allocated.
    std::atomic<std::int64_t> pagesInUse{0};

private:
    SystemCalls calls_;
};

// A new heap pool.
boost::shared_ptr<MallocBufferAllocator> makeMallocBufferAllocator();

} // namespace hm

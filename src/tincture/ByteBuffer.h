#pragma once
// A reference-counted block from a pixel pool: the sample memory of images.  Held by
// boost::intrusive_ptr; the count is atomic, so images that share a buffer may be
// released on different threads, and the last release returns the block to its pool.
// The pool must outlive the buffer.

#include <boost/intrusive_ptr.hpp>
#include <boost/noncopyable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hm {

class PixelPool;

struct ByteBuffer : private boost::noncopyable {
    // Takes a block of `size` bytes from the pool; throws std::bad_alloc when the pool
    // has none (also when the pool answers with null).
    ByteBuffer(PixelPool& pool, std::size_t size);
    ~ByteBuffer();

    std::int32_t useCount() const noexcept { return refCount.load(std::memory_order_relaxed); }

    mutable std::atomic<std::int32_t> refCount{0};
    PixelPool* const pool;
    const std::size_t size;
    std::uint8_t* const data;

    friend void intrusive_ptr_add_ref(const ByteBuffer* b) noexcept
    {
        b->refCount.fetch_add(1, std::memory_order_relaxed);
    }
    friend void intrusive_ptr_release(const ByteBuffer* b) noexcept
    {
        if (b->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete b;
    }
};

using ByteBufferPtr = boost::intrusive_ptr<ByteBuffer>;

} // namespace hm

#pragma once
// The source of every pixel block of the engine: image samples and tile buffers.  The
// standalone editor takes blocks from the C heap (MallocBufferAllocator); the filter
// plug-in implements this interface over the host's buffer memory.
//
// One pool serves a whole engine and is shared through boost::shared_ptr; it must
// outlive every block and ByteBuffer taken from it.  Every operation may be called
// from any thread at any time.

#include "tincture/OutOfMemory.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace hm {

class PixelPool {
public:
    virtual ~PixelPool() = default;

    // A block of at least `size` bytes, aligned to 256 bytes.  `hint` is passed as 0 by
    // every caller.  Throws std::bad_alloc when memory is exhausted; a pool that cannot
    // throw may return null instead, which every caller treats as exhausted memory.
    virtual void* allocate(std::size_t size, std::uintptr_t hint) = 0;

    // Returns a block; `size` must be the size it was allocated with.
    virtual void deallocate(void* p, std::size_t size) = 0;

    // Bytes currently held by the pool (whole pages for the heap pool).
    virtual std::uint64_t totalBytes() const = 0;

    // The engine's work begins (keepBlocks) and ends (releaseKeptBlocks), in pairs that
    // may overlap: in between, a pool may keep returned blocks to hand out again, and
    // once every begun piece of work has ended it gives them back to the system.
    virtual void keepBlocks() {}
    virtual void releaseKeptBlocks() {}
};

// A block of `size` bytes from `pool`, a null turned into OutOfMemory (a
// std::bad_alloc), so that every caller treats exhausted memory alike.
inline std::uint8_t* takeBlock(PixelPool& pool, std::size_t size)
{
    void* p = pool.allocate(size, 0);
    if (!p)
        throw OutOfMemory(size, pool.totalBytes());
    return static_cast<std::uint8_t*>(p);
}

} // namespace hm

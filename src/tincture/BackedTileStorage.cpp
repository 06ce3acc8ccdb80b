#include "tincture/BackedTileStorage.h"

#include "tincture/PixelPool.h"

#include <new>

namespace hm {

namespace {

std::uint8_t* takeBlock(PixelPool& pool, std::size_t size)
{
    void* p = pool.allocate(size, 0);
    if (!p)
        throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}

} // namespace

BackedTileStorage::BackedTileStorage(PixelPool& p, std::size_t s) : pool(&p), size(s), buffer(takeBlock(p, s)) {}

BackedTileStorage::~BackedTileStorage() { pool->deallocate(buffer, size); }

} // namespace hm

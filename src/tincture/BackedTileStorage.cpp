/*
 * Takes a block from the pool and hands it back with the same size.
 */
#include "tincture/BackedTileStorage.h"

#include "tincture/PixelPool.h"

namespace hm {

BackedTileStorage::BackedTileStorage(PixelPool& p, std::size_t s) : pool(&p), size(s), buffer(takeBlock(p, s)) {}

BackedTileStorage::~BackedTileStorage() { pool->deallocate(buffer, size); }

} // namespace hm

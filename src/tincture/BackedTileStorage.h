#pragma once
// The own block of a BackedTile.  A base built before the Tile part, so that the buffer
// exists when the tile is constructed and goes back to the pool when the tile, or a
// failed construction of it, is destroyed.

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>

namespace hm {

class PixelPool;

struct BackedTileStorage : private boost::noncopyable {
    // Throws std::bad_alloc when the pool has no block (also when it answers null).
    BackedTileStorage(PixelPool& pool, std::size_t size);
    ~BackedTileStorage();

    PixelPool* const pool;   // not owned; outlives the tile
    const std::size_t size;  // bytes, as handed back to the pool
    std::uint8_t* const buffer;
};

} // namespace hm

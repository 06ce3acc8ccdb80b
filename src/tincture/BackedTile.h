#pragma once
// A tile with a block of its own from the pixel pool, for the images that hold no
// samples: bytesPerPixel * width * height bytes, stride bytesPerPixel * width.

#include "tincture/BackedTileStorage.h"
#include "tincture/Tile.h"

namespace hm {

class BackedTile final : private BackedTileStorage, public Tile {
public:
    // Throws std::invalid_argument / std::length_error for bounds whose size cannot be
    // stored, std::bad_alloc when the pool has no block; then no tile is made.
    BackedTile(PixelPool& pool, TileId id, const Rect& bounds, const ColorMode& cm);

    void print(const char* prefix) const override;

    std::size_t bufferSize() const noexcept { return size; }
    PixelPool& pixelPool() const noexcept { return *pool; }
};

} // namespace hm

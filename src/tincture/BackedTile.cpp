/*
 * Sizes a tile's pixel block, takes it from the pool and lays the tile over it.
 */
#include "tincture/BackedTile.h"

#include "tincture/StorageSize.h"

namespace hm {

// Bases are built in declaration order, so `buffer` is set before Tile receives it.
BackedTile::BackedTile(PixelPool& pool, TileId id, const Rect& bounds, const ColorMode& cm)
    : BackedTileStorage(pool, storageSize(bounds.width(), bounds.height(), cm.bytesPerPixel, "tile")),
      Tile(id, bounds, cm, buffer, std::ptrdiff_t(bounds.width()) * cm.bytesPerPixel)
{
}

void BackedTile::print(const char* prefix) const { printTile(prefix); }

} // namespace hm

#pragma once
// One source entry of a tile: the source tile's id and, once that tile has been
// computed, the tile itself.

#include "tincture/Tile.h"
#include "tincture/TileId.h"

namespace hm {

struct TileSource {
    TileId tileId;
    TilePtr ready;  // empty until the source tile has been computed
};

} // namespace hm

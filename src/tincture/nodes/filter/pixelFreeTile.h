#pragma once
// The output tile of a node that produces no pixels (a histogram, a table provider):
// tile `id` of its image with no pixel memory and a row stride of 0.  It exists only so
// that the graph runner can record the tile done and release the tasks waiting for it;
// nobody reads pixels from it.  Any worker.

#include "tincture/Image.h"
#include "tincture/RefTile.h"

namespace hm {

inline TilePtr pixelFreeTile(const Image& image, TileId id)
{
    return TilePtr(new RefTile(id, image.tileBounds(id.index()), image.colorMode(), nullptr, 0));
}

} // namespace hm

#pragma once
// Copies the pixels of a tile's rectangle from an image gathered around it (same
// colour mode, covering the tile; assertions) into the tile, row by row.  Any thread;
// the caller owns the tile.

#include "tincture/Image.h"
#include "tincture/Tile.h"
#include "util/Assert.h"

#include <cstddef>
#include <cstring>

namespace hm {

inline void copyGathered(const Image& src, const Tile& dst)
{
    HM_ASSERT(src.colorMode() == dst.colorMode && dst.bounds.within(src.bounds()));
    const Rect& d = dst.bounds;
    const auto bytes = static_cast<std::size_t>(d.width()) * dst.colorMode.bytesPerPixel;
    for (std::int32_t y = d.y0; y < d.y1; ++y)
        std::memcpy(dst.pixelAt(d.x0, y), src.pixelAt(d.x0, y), bytes);
}

} // namespace hm

#pragma once
// A tile over an image's own samples: pixels and stride point into the image, and
// writing the tile writes the image.  Owns nothing; the image must outlive the tile.

#include "tincture/Tile.h"

namespace hm {

class RefTile final : public Tile {
public:
    RefTile(TileId id, const Rect& bounds, const ColorMode& cm, std::uint8_t* pixels, std::ptrdiff_t stride);

    void print(const char* prefix) const override;
};

} // namespace hm

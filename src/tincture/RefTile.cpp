/*
 * Hands its arguments unchanged to the Tile base and prints through the base's printTile.
 */
#include "tincture/RefTile.h"

namespace hm {

RefTile::RefTile(TileId id, const Rect& bounds, const ColorMode& cm, std::uint8_t* pixels, std::ptrdiff_t stride)
    : Tile(id, bounds, cm, pixels, stride)
{
}

void RefTile::print(const char* prefix) const { printTile(prefix); }

} // namespace hm

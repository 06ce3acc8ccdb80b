#include "tincture/TileId.h"

#include <cstdio>
#include <ostream>

namespace hm {

std::string formatTileId(TileId id)
{
    char text[24];
    int n = std::snprintf(text, sizeof text, "%d'%d", id.node(), id.index());
    return std::string(text, static_cast<std::size_t>(n));
}

std::ostream& formatTileIdBracketed(std::ostream& os, TileId id)
{
    // Built as text first: a stream's locale must not group the digits.
    return os << '[' << formatTileId(id) << ']';
}

std::ostream& operator<<(std::ostream& os, TileId id) { return os << formatTileId(id); }

} // namespace hm

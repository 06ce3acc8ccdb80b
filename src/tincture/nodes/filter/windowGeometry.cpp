/*
 * Settles two independent sizes: the image width that radii refer to, and how many base tiles one
 * tile of a node spans along each axis.
 */
#include "tincture/nodes/filter/windowGeometry.h"

#include "tincture/PixelNode.h"
#include "tincture/TileGrid.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>

namespace hm {

std::int32_t fullWidthOrRendered(const GraphRunnerContext& ctx, const PixelNode& node, std::int64_t renderedWidth)
{
    const std::int32_t full = ctx.fullImageSize().first;
    if (full > 0)
        return full;
    HM_LOG(FILTER_WARNING, node.typeName(), " \"", node.id(), "\": the full image size is not set, using the ",
           "rendered width ", renderedWidth);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(renderedWidth, 1, INT32_MAX));
}

Point tileMultiplierFor(std::int64_t reach, const Rect& bounds, const ColorMode& cm)
{
    const Point base = baseTileSize(cm);
    auto along = [&](std::int64_t side, std::int32_t tile) {
        // Limiting the reach to the side keeps 2 * r from overflowing and changes no result, since
        // covering caps it anyway. Both quotients round up: tile 64, reach 40 and side 300 give
        // wanted 2 and covering 5, so 2.
        const std::int64_t r = std::clamp<std::int64_t>(reach, 0, side);
        const std::int64_t wanted = (tile + 2 * r - 1) / tile;
        const std::int64_t covering = (side + tile - 1) / tile;
        return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min(wanted, covering)));
    };
    return {along(bounds.width(), base.x), along(bounds.height(), base.y)};
}

} // namespace hm

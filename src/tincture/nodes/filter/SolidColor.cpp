#include "tincture/nodes/filter/SolidColor.h"

#include "tincture/nodes/filter/printColorAmounts.h"

#include "util/Assert.h"
#include "util/log/Severities.h"

#include <ostream>

namespace hm {

SolidColor::SolidColor(const SolidColorParams& p, ConstPixelNodePtr source)
    : SimpleFilter<SolidColor, 1>("SolidColor", {std::move(source)}), params(p)
{
}

void SolidColor::print(std::ostream& os) const
{
    os << "SolidColor(\"" << params.name;
    printColorAmounts(os, params.red, params.green, params.blue);
    printSources(os);
    os << ")";
}

TileDependencyGraph SolidColor::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_INFO, "SolidColor::identifySourceTiles");
    const ImagePtr image = doImageFrom(ctx);
    HM_ASSERT(image);
    const int own = nodeId(ctx);
    TileDependencyGraph result;
    for (int i = 0; i < image->tileCount(); ++i)
        result[TileId(own, i)];  // an entry without sources
    return result;
}

void SolidColor::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources&) const
{
    dispatchColorMode(colorMode(ctx), "", [&](auto px) { runTile<decltype(px)>(ctx, *tile, TileArray{}); });
    HM_LOG(FILTER_DEBUG, "SolidColor \"", params.name, "\" ", tile->bounds, " done");
}

} // namespace hm

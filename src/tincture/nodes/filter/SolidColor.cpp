/*
 * Fills tiles with one flat colour. The colour mode picks the pixel type, and runTile is handed an
 * empty tile array because the row kernel in the header takes its samples from the knobs alone.
 */
#include "tincture/nodes/filter/SolidColor.h"

#include "tincture/nodes/filter/printColorAmounts.h"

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

void SolidColor::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources&) const
{
    dispatchColorMode(colorMode(ctx), "", [&](auto px) { runTile<decltype(px)>(ctx, *tile, TileArray{}); });
    HM_LOG(FILTER_DEBUG, "SolidColor \"", params.name, "\" ", tile->bounds, " done");
}

} // namespace hm

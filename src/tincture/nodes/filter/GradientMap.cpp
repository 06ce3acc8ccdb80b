/*
 * Turns a gradient definition into lookup tables, so that recolouring a pixel needs no curve
 * evaluation. preflight picks the sample type from the colour mode, fills a fresh context and
 * hands it to the run, where rowState fetches it for the rows. The filter itself keeps only its
 * name, source and shared definition, which is why one filter can serve several runs.
 */
#include "tincture/nodes/filter/GradientMap.h"

#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <ostream>
#include <utility>

namespace hm {

GradientMap::GradientMap(std::string name_, ConstPixelNodePtr source, GradientDefPtr def)
    : SimpleFilter<GradientMap, 1>("GradientMap", {std::move(source)}), name(std::move(name_)),
      gradientDef(std::move(def))
{
    // The source parameter has already been moved into the base, so the log reads it back through
    // source(0).
    HM_LOG(FILTER_DEBUG, "GradientMap::ctor ", logging::formatPointer(this), " src=",
           logging::formatPointer(this->source(0).get()), " gradientDef=", logging::formatPointer(gradientDef.get()));
}

void GradientMap::plumb(ConstPixelNodePtr source, GradientDefPtr def)
{
    // Logged before the moves below, which leave both parameters empty.
    HM_LOG(FILTER_DEBUG, "GradientMap::plumb ", logging::formatPointer(this), " src=",
           logging::formatPointer(source.get()), " gradientDef=", logging::formatPointer(def.get()));
    setSource(0, std::move(source));
    gradientDef = std::move(def);
}

void GradientMap::print(std::ostream& os) const
{
    os << "GradientMap(\"" << name << "\"";
    printSources(os);
    os << ")";
}

PixelNodePtr GradientMap::doClone(CloneMap& map) const
{
    return boost::make_shared<GradientMap>(name, map.cloneOf(source(0)), gradientDef);
}

template <class Px>
void GradientMap::fillTables(const GradientDef& def, GradientMapContext<Px>& c)
{
    // Both steps are 4096 over the number of entries: the last entry lies just below 4096.
    const double step = Px::kMax == 255 ? 16.0 : 4096.0 / 32769;
    const double factor = Px::kMax == 255 ? 1.0 : double(GradientDef::kTo16Bits);
    // Entry 128 of an RGB8 table samples position 2048; entry 16384 of an RGB16 table samples
    // 2047.9375.
    for (std::size_t i = 0; i < c.tables[0].size(); ++i)
        for (int k = 0; k < 3; ++k) {
            // Rounding comes first, so the truncation below drops no fraction: an RGB8 level of
            // 127.5 becomes 128, where Gradient::colorTable would give 127.
            const double v = std::round(def.evaluate(k, double(i) * step) * factor);
            c.tables[std::size_t(k)][i] = clampSample<Px>(saturatingTrunc(v));
        }
    // Must follow the loop: RGB8 rows are drawn from the packed copy alone, which is all zeros
    // until now.
    c.pack();
}

template void GradientMap::fillTables<RGB8>(const GradientDef&, GradientMapContext<RGB8>&);
template void GradientMap::fillTables<RGB16>(const GradientDef&, GradientMapContext<RGB16>&);

void GradientMap::preflight(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_DEBUG, "GradientMap::doPreflight ", logging::formatPointer(this), " ctx=",
           logging::formatPointer(&ctx), " gradientDef=", logging::formatPointer(gradientDef.get()));
    dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
        using Px = decltype(px);
        // A null definition has to stop here, since fillTables takes it by reference.
        HM_ASSERT(gradientDef);
        auto c = boost::make_shared<GradientMapContext<Px>>();
        fillTables<Px>(*gradientDef, *c);
        rememberContext<GradientMapContext<Px>>(ctx, std::move(c));
    });
    simplePreflight(ctx);
}

} // namespace hm

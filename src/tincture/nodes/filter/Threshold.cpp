/*
 * Decides once per run, in preflight, which of the 256 possible means turn white, so that the row
 * kernel in the header only looks each pixel up.
 */
#include "tincture/nodes/filter/Threshold.h"

#include "tincture/numberKnobValue.h"

#include <boost/make_shared.hpp>

#include <ostream>

namespace hm {

Threshold::Threshold(const ThresholdParams& p, ConstPixelNodePtr source)
    : SimpleFilter<Threshold, 1>("Threshold", {std::move(source)}), params(p)
{
}

void Threshold::print(std::ostream& os) const
{
    os << "Threshold(\"" << params.name << "\", threshold=";
    printKnob(os, params.threshval);
    printSources(os);
    os << ")";
}

Threshold::Table Threshold::buildTable(std::int32_t threshold)
{
    Table t;
    // A threshold of 0 or less makes every entry 255; one above 255 makes every entry 0.
    for (int i = 0; i < 256; ++i)
        t[i] = i >= threshold ? 255 : 0;
    return t;
}

void Threshold::preflight(GraphRunnerContext& ctx) const
{
    rememberContext<Table>(ctx, boost::make_shared<const Table>(buildTable(knobInt(params.threshval))));
    simplePreflight(ctx);
}

} // namespace hm

#include "tincture/nodes/filter/AddGrain.h"

#include "tincture/numberKnobValue.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace hm {

AddGrain::AddGrain(const AddGrainParams& p, ConstPixelNodePtr source)
    : SimpleFilter<AddGrain, 1>("AddGrain", {std::move(source)}), params(p)
{
}

void AddGrain::print(std::ostream& os) const
{
    os << "AddGrain(\"" << params.name << "\", percent=";
    printKnob(os, params.percent);
    os << ", grain=" << params.grainMode << ", dist=" << params.distributionMode << ", range=";
    printKnob(os, params.range);
    os << ", background=";
    printKnob(os, params.background);
    printSources(os);
    os << ")";
}

template <class Px>
AddGrainContext AddGrain::contextFor(const Rect& bounds) const
{
    AddGrainContext c;
    const std::int32_t seedRange = knobInt(params.range);
    const std::int32_t range = levelForSample<Px>(seedRange);
    const float percent = knobFloat(params.percent);
    HM_ASSERT_F(range >= 0, "range=%d", range);
    HM_ASSERT_F(percent >= 0.0, "percent=%f", double(percent));
    c.range = range;
    c.seedRange = seedRange;
    c.percent = percent;
    c.width = static_cast<std::int32_t>(bounds.width());
    c.height = static_cast<std::int32_t>(bounds.height());
    const std::int64_t squares = std::int64_t(c.width) * c.width + std::int64_t(c.height) * c.height;
    c.diagonal = static_cast<float>(std::sqrt(static_cast<double>(squares)));
    const long double base = static_cast<long double>(c.diagonal) * range / 3500.0L;
    c.sigmaBase = std::min(static_cast<float>(base), float(Px::kMax));
    c.sigma = c.sigmaBase * c.percent;
    const std::int32_t background = knobInt(params.background);
    c.background = background < 0 ? -1 : levelForSample<Px>(background);
    return c;
}

template AddGrainContext AddGrain::contextFor<RGB8>(const Rect&) const;
template AddGrainContext AddGrain::contextFor<RGB16>(const Rect&) const;

void AddGrain::preflight(GraphRunnerContext& ctx) const
{
    if (params.distributionMode != kGaussian)
        HM_LOG(FILTER_WARNING, "AddGrain \"", params.name, "\": distribution ", params.distributionMode,
               " is not implemented, will use the Gaussian one");
    dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
        rememberContext(ctx, boost::make_shared<const AddGrainContext>(contextFor<decltype(px)>(bounds(ctx))));
    });
    simplePreflight(ctx);
}

} // namespace hm

#include "tincture/nodes/filter/ColorRange.h"

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/ColorMath.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <ostream>

namespace hm {

ColorRange::ColorRange(const ColorRangeParams& p, ConstPixelNodePtr source)
    : SimpleFilter<ColorRange, 1>("ColorRange", {std::move(source)}), params(p)
{
}

void ColorRange::print(std::ostream& os) const
{
    os << "ColorRange(\"" << params.name << "\", color_type=" << params.colorType << ", type=" << params.outputMode;
    printSources(os);
    os << ")";
}

const ColorMode& ColorRange::colorMode(GraphRunnerContext&) const { return params.outputMode; }

void ColorRange::preflight(GraphRunnerContext& ctx) const
{
    dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
        using Px = decltype(px);
        // The reference sample values on the output scale, clamped into the decoding range.
        const auto linear = [](const Knob& k) {
            const std::int64_t s = std::clamp<std::int64_t>(numberKnobValueInt(k), 0, Px::kMax);
            return SrgbToLinearTable<Px>::decode(unitSample<Px>(s));
        };
        const Lab reference = params.colorType == 0
                                  ? Lab::fromLinear(linear(params.red), linear(params.green), linear(params.blue))
                                  : Lab{float(numberKnobValueInt(params.l)), float(numberKnobValueInt(params.a)),
                                        float(numberKnobValueInt(params.b))};
        dispatchColorMode(requiredSource(0).colorMode(ctx), " preflight", [&](auto srcPx) {
            using SrcPx = decltype(srcPx);
            auto c = boost::make_shared<Context<SrcPx>>();
            c->reference = reference;
            c->threshold = numberKnobValueInt(params.threshval);
            c->fuzziness = numberKnobValueInt(params.fuzzy);
            rememberContext(ctx, boost::shared_ptr<const Context<SrcPx>>(std::move(c)));
        });
    });
    simplePreflight(ctx);
}

} // namespace hm

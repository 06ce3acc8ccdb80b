#include "tincture/nodes/filter/Gradient.h"

#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <ostream>
#include <utility>

namespace hm {

Gradient::Gradient(const GradientParams& p, ConstPixelNodePtr source)
    : SimpleFilter<Gradient, 1>("Gradient", {std::move(source)}), params(p)
{
}

void Gradient::print(std::ostream& os) const
{
    os << "Gradient(\"" << params.name << "\", gradientType=";
    printGradientType(os, params.gradientType);
    os << ", autoAngle=";
    printAutoAngleType(os, params.autoAngle);
    const std::pair<const char*, const Knob*> knobs[] = {{", centerx=", &params.centerx},
                                                         {", centery=", &params.centery},
                                                         {", angle=", &params.angle},
                                                         {", scale=", &params.scale},
                                                         {", aspectfit=", &params.aspectfit}};
    for (const auto& [label, knob] : knobs) {
        os << label;
        printKnob(os, *knob);
    }
    os << ", gradientdef=" << params.gradientDef;
    printSources(os);
    os << ")";
}

template <class Px>
std::vector<Pixel<Px>> Gradient::colorTable(const GradientDef& def, const GradientLayout& layout)
{
    std::vector<Pixel<Px>> table(std::size_t(layout.length) + 1);
    const double factor = Px::kMax == 255 ? 1.0 : double(GradientDef::kTo16Bits);
    for (std::int32_t i = 0; i <= layout.length; ++i) {
        const double p = layout.position(i);
        for (int k = 0; k < 3; ++k)
            table[std::size_t(i)][k] = clampSample<Px>(saturatingTrunc(def.evaluate(k, p) * factor));
    }
    return table;
}

template std::vector<Pixel<RGB8>> Gradient::colorTable<RGB8>(const GradientDef&, const GradientLayout&);
template std::vector<Pixel<RGB16>> Gradient::colorTable<RGB16>(const GradientDef&, const GradientLayout&);

void Gradient::preflight(GraphRunnerContext& ctx) const
{
    dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
        using Px = decltype(px);
        HM_ASSERT_F(params.gradientType == RADIAL, " TODO: implement gradient types besides RADIAL");
        auto c = boost::make_shared<GradientContext<Px>>();
        c->type = params.gradientType;
        c->layout = GradientLayout::of(params, bounds(ctx));
        HM_LOG(FILTER_INFO, "fillValues l=", c->layout.length, " xS=", c->layout.xScale, " yS=", c->layout.yScale,
               " c=", c->layout.centre, " channels=", 3);
        c->table = colorTable<Px>(params.gradientDef, c->layout);
        rememberContext<GradientContext<Px>>(ctx, std::move(c));
    });
    simplePreflight(ctx);
}

} // namespace hm

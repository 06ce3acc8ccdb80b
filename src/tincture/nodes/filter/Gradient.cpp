#include "tincture/nodes/filter/Gradient.h"

#include "tincture/nodes/filter/TargetClones.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

namespace hm {

namespace {

// Pixels whose distances one pass of the lanes works out at a time.
constexpr int kChunk = 256;

// The distances from the centre, in table intervals, of n pixels whose x less the
// centre's counts up from d0, on a row dy2 (intervals squared) away.  This file is built
// without errno for sqrt, which lets the roots run in lanes; they are the same roots.
HM_VECTOR_CLONES void distances(std::int32_t d0, float dy2, float xScale, float* __restrict r, int n)
{
    for (int i = 0; i < n; ++i) {
        const float dx = float(d0 + i) / xScale;
        r[i] = std::sqrt(dx * dx + dy2);
    }
}

// Lengths from which a float no longer holds every whole number up to the length.
constexpr std::int32_t kExactLengths = 1 << 24;

// The colour at distance r (table intervals) from a table of length + 1 entries.
template <class Px>
void colourAt(const Pixel<Px>* table, std::int32_t length, float r, typename Px::Sample* out)
{
    const std::int32_t idx = saturatingTrunc(r);
    if (idx >= length) {
        for (int k = 0; k < 3; ++k)
            out[k] = table[length][k];
        return;
    }
    const float frac = r - float(idx);
    const Pixel<Px>& e0 = table[idx];
    const Pixel<Px>& e1 = table[idx + 1];
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<typename Px::Sample>(
            e0[k] + saturatingTrunc(float(std::int32_t(e1[k]) - std::int32_t(e0[k])) * frac));
}

} // namespace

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

template <class Px>
void Gradient::runRow(const boost::shared_ptr<const GradientContext<Px>>& c, const Row<Px>& row) const
{
    const GradientLayout& g = c->layout;
    const Pixel<Px>* table = c->table.data();
    const float dy = float(std::int64_t(row.y) - g.centre.y) / g.yScale;
    const float dy2 = dy * dy;
    float r[kChunk];
    for (int i0 = 0; i0 < row.width; i0 += kChunk) {
        const int n = std::min(kChunk, row.width - i0);
        const std::int64_t d0 = std::int64_t(row.x0) + i0 - g.centre.x;
        // The lanes count in 32 bits; a centre far off the image counts in 64.
        if (d0 >= std::numeric_limits<std::int32_t>::min() && d0 + n <= std::numeric_limits<std::int32_t>::max()) {
            distances(static_cast<std::int32_t>(d0), dy2, g.xScale, r, n);
        } else {
            for (int i = 0; i < n; ++i) {
                const float dx = float(d0 + i) / g.xScale;
                r[i] = std::sqrt(dx * dx + dy2);
            }
        }
        typename Px::Sample* out = row.dst + 3 * std::ptrdiff_t(i0);
        if (g.length >= kExactLengths) {
            for (int i = 0; i < n; ++i, out += 3)
                colourAt<Px>(table, g.length, r[i], out);
            continue;
        }
        // Without branches: a distance of length or more (the last entry) gets the
        // last entry with nothing to add; one below is truncated as saturatingTrunc
        // would, NaN (which would give entry 0 plainly) counted as 0.
        const float last = float(g.length);
        for (int i = 0; i < n; ++i, out += 3) {
            const float d = r[i] == r[i] ? r[i] : 0.0f;
            const bool beyond = !(d < last);
            const std::int32_t idx = beyond ? g.length : static_cast<std::int32_t>(d);
            const float frac = beyond ? 0.0f : d - float(idx);
            const Pixel<Px>& e0 = table[idx];
            const Pixel<Px>& e1 = table[beyond ? idx : idx + 1];
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<typename Px::Sample>(
                    e0[k] + static_cast<std::int32_t>(float(std::int32_t(e1[k]) - std::int32_t(e0[k])) * frac));
        }
    }
}

template void Gradient::runRow<RGB8>(const boost::shared_ptr<const GradientContext<RGB8>>&, const Row<RGB8>&) const;
template void Gradient::runRow<RGB16>(const boost::shared_ptr<const GradientContext<RGB16>>&,
                                      const Row<RGB16>&) const;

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

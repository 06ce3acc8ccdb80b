#include "tincture/nodes/filter/HueSat.h"

#include "tincture/numberKnobValue.h"

#include <boost/make_shared.hpp>

#include <ostream>

namespace hm {

namespace {

// An angle of the knob range 0 .. 360 unchanged; any other one reduced into 0 .. 359.
std::int32_t reducedAngle(std::int32_t v) { return v >= 0 && v <= 360 ? v : (v % 360 + 360) % 360; }

// A knob's single-precision value, NaN read as 0 (no change).
float changeOf(const Knob& knob)
{
    const float v = knobFloat(knob);
    return v == v ? v : 0.0f;
}

} // namespace

HueSat::HueSat(const HueSatParams& p, ConstPixelNodePtr source)
    : SimpleFilter<HueSat, 1>("HueSat", {std::move(source)}), params(p)
{
}

void HueSat::print(std::ostream& os) const
{
    os << "HueSat(\"" << params.name << "\"";
    for (const SliceDef& s : params.slices) {
        const Knob* knobs[] = {&s.featherLow, &s.sliceLow, &s.sliceHigh, &s.featherHigh,
                               &s.hue,        &s.saturation, &s.lightness};
        const char* before[] = {", (", ",", ",", ",", ")[", ",", ","};
        for (int k = 0; k < 7; ++k) {
            os << before[k];
            printKnob(os, *knobs[k]);
        }
        os << "]";
    }
    printSources(os);
    os << ")";
}

HueSat::Table HueSat::buildTable() const
{
    Table t{};
    for (const SliceDef& s : params.slices) {
        const std::int32_t a = reducedAngle(numberKnobValueInt(s.featherLow));
        std::int32_t b = reducedAngle(numberKnobValueInt(s.sliceLow));
        std::int32_t c = reducedAngle(numberKnobValueInt(s.sliceHigh));
        std::int32_t e = reducedAngle(numberKnobValueInt(s.featherHigh));
        const std::int32_t d = numberKnobValueInt(s.hue) % 360;
        const float sigma = changeOf(s.saturation);
        const float lambda = changeOf(s.lightness);
        if (b < a)
            b += 360;
        if (c < b)
            c += 360;
        if (e < c)
            e += 360;
        if (a == e) {
            const float shift = float(d) / 360.0f;
            for (Entry& entry : t) {
                entry.hueShift += shift;
                entry.saturation += sigma;
                entry.masterLightness += lambda;
            }
            continue;
        }
        // Every angle is now at least 0 and e < a + 1440: the walk stays short and in the table.
        for (std::int32_t x = a; x < e; ++x) {
            float w = 1.0f;
            if (x < b)
                w = float(x - a) / float(b - a);
            else if (x >= c)
                w = 1.0f - float(x - c) / float(e - c);
            Entry& entry = t[static_cast<std::size_t>(x % 360)];
            const float dw = float(d) * w;
            entry.hueShift += dw / 360.0f;
            entry.saturation += sigma * w;
            entry.lightness += lambda * w * (2.0f - w);
        }
    }
    for (Entry& entry : t)
        entry.saturation = entry.saturation > 1.0f ? 1.0f : entry.saturation < -1.0f ? -1.0f : entry.saturation;
    return t;
}

void HueSat::preflight(GraphRunnerContext& ctx) const
{
    rememberContext(ctx, boost::make_shared<const Table>(buildTable()));
    simplePreflight(ctx);
}

} // namespace hm

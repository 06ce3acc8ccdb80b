/*
 * Narrows one mapped double in two ways: knobInt and knobFloat both start from numberKnobValue and
 * guard their own cast.
 */
#include "tincture/numberKnobValue.h"

#include "tincture/NumberVal.h"

#include <cmath>
#include <limits>

namespace hm {

double numberKnobValue(const Knob& knob)
{
    const auto v = knob_cast<NumberVal>(knob);
    // Equal ends would divide by zero. Otherwise, with ui range 0 to 100 and range 0 to 255, 20
    // gives 51.
    if (v->uiMin == v->uiMax)
        return v->value;
    return v->min + (v->value - v->uiMin) / (v->uiMax - v->uiMin) * (v->max - v->min);
}

std::int32_t knobInt(const Knob& knob)
{
    const double v = std::trunc(numberKnobValue(knob));
    // NaN fails both comparisons below, so it must leave before the cast.
    if (std::isnan(v))
        return 0;
    if (v <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (v >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

float knobFloat(const Knob& knob)
{
    // Beyond the float range the conversion would be undefined; saturate like knobInt.
    constexpr double top = std::numeric_limits<float>::max();
    const double v = numberKnobValue(knob);
    // fmin would turn NaN into top, so NaN bypasses the clamp.
    return static_cast<float>(std::isnan(v) ? v : std::fmax(-top, std::fmin(top, v)));
}

} // namespace hm

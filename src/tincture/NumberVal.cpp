/*
 * Prints, copies and converts a number knob, whose value is held in user-interface units.
 */
#include "tincture/NumberVal.h"

#include "tincture/KnobCastFailed.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace hm {

void NumberVal::print(std::ostream& os) const
{
    os << "{" << min << ":" << max << "," << uiMin << ":" << uiMax << "=" << value << "}";
}

KnobValuePtr NumberVal::clone() const { return boost::make_shared<NumberVal>(min, max, uiMin, uiMax, value); }

void NumberVal::assign(const KnobValue& other)
{
    // The cast is checked before the first member is written, so a refused assignment leaves this
    // knob unchanged.
    const auto* o = dynamic_cast<const BoundedVal<double>*>(&other);
    if (o == nullptr)
        throw KnobCastFailed("Attempted bad Knob-to-Val<double> assignment");
    min = o->min;
    max = o->max;
    uiMin = o->uiMin;
    uiMax = o->uiMax;
    value = o->value;
}

// With range 0:1 and user-interface range 0:100, x = 0.25 stores 25.
void NumberVal::setFromRange(double x)
{
    // A one-point range has no inverse; its start is the only sensible position.
    value = max == min ? uiMin : uiMin + (x - min) / (max - min) * (uiMax - uiMin);
}

double NumberVal::clamped(double x) const
{
    const double low = std::min(uiMin, uiMax);
    const double high = std::max(uiMin, uiMax);
    // std::clamp needs low <= high, hence the sorted ends, and would hand a NaN back unchanged.
    return std::isnan(x) ? low : std::clamp(x, low, high);
}

} // namespace hm

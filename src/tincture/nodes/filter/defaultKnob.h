#pragma once
// The default knobs of the filter parameter records: a knob named after the child
// element that sets it, with an empty label and its own value (never shared between
// two records made apart).

#include "tincture/Knob.h"
#include "tincture/NumberVal.h"
#include "tincture/PointListVal.h"

#include <string>

namespace hm {

inline Knob defaultKnob(std::string name, double min, double max, double uiMin, double uiMax, double value)
{
    return Knob(std::move(name), "", NumberVal(min, max, uiMin, uiMax, value));
}

// A curve knob without points.
inline Knob defaultCurveKnob(std::string name) { return Knob(std::move(name), "", PointListVal()); }

} // namespace hm

#pragma once
// The parameters of the curves filter: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>

namespace hm {

struct CurvesParams {
    std::string name;
    Knob rgb = defaultCurveKnob("rgb");
    Knob red = defaultCurveKnob("red");
    Knob green = defaultCurveKnob("green");
    Knob blue = defaultCurveKnob("blue");
    Knob amount = defaultKnob("amount", 0, 1, 0, 100, 100);
};

} // namespace hm

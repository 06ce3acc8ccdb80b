#pragma once
// The parameters of the variable blur: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>

namespace hm {

struct VariableBlurParams {
    std::string name;
    Knob radius = defaultKnob("radius", 0, 1, 0, 100, 3);
};

} // namespace hm

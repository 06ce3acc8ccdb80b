#pragma once
// The parameters of the threshold filter: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>

namespace hm {

struct ThresholdParams {
    std::string name;
    Knob threshval = defaultKnob("threshval", 0, 255, 0, 255, 127);
};

} // namespace hm

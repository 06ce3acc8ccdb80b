#pragma once
// The parameters of the high-pass filter: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>

namespace hm {

struct HighPassParams {
    std::string name;
    Knob brightness = defaultKnob("brightness", 0, 255, 0, 255, 127);
};

} // namespace hm

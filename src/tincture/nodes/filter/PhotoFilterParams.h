#pragma once
// The parameters of the photo filter: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>

namespace hm {

struct PhotoFilterParams {
    std::string name;
    Knob red = defaultKnob("red", 0, 255, 0, 255, 255);
    Knob green = defaultKnob("green", 0, 255, 0, 255, 255);
    Knob blue = defaultKnob("blue", 0, 255, 0, 255, 255);
    Knob amount = defaultKnob("amount", 0, 1, 0, 100, 100);
};

} // namespace hm

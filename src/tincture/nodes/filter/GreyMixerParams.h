#pragma once
// The parameters of the grey mixer: its instance name, then its settings and knobs with
// their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>

namespace hm {

struct GreyMixerParams {
    std::string name;
    Knob red = defaultKnob("red", 0, 1, 0, 100, 0);
    Knob green = defaultKnob("green", 0, 1, 0, 100, 0);
    Knob blue = defaultKnob("blue", 0, 1, 0, 100, 0);
    Knob constant = defaultKnob("constant", 0, 255, 0, 255, 0);
};

} // namespace hm

#pragma once
// The parameters of the radial blur: its instance name, then its settings and knobs with
// their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>

namespace hm {

struct RadialBlurParams {
    std::string name;
    Knob amount = defaultKnob("amount", 0, 100, 0, 100, 10);
    Knob centerx = defaultKnob("centerx", 0, 1, 0, 100, 50);
    Knob centery = defaultKnob("centery", 0, 1, 0, 100, 50);
};

} // namespace hm

#pragma once
// The parameters of the blur filter: its instance name, then its settings and knobs with
// their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>
#include <string>

namespace hm {

struct BlurParams {
    std::string name;
    std::int32_t radiusType = 0;  // 0 relative, 1 absolute
    Knob radius = defaultKnob("radius", 0, 0.5, 0, 100, 0);
    Knob bluriters = defaultKnob("bluriters", 1, 3, 1, 3, 3);
};

} // namespace hm

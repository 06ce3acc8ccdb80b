#pragma once
// The parameters of the median blur: its instance name, then its settings and knobs with
// their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>
#include <string>

namespace hm {

struct MedianBlurParams {
    std::string name;
    Knob radius = defaultKnob("radius", 0, 0.5, 0, 100, 20);
    std::int32_t radiusType = 0;  // 0 relative, 1 absolute
    Knob threshval = defaultKnob("threshval", 0, 100, 0, 100, 0);
    Knob levelstep = defaultKnob("levelstep", 1, 7, 1, 7, 1);
};

} // namespace hm

#pragma once
// The parameters of the gradient filter: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values and has its own
// gradient definition.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/GradientDef.h"
#include "tincture/nodes/filter/GradientType.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>
#include <string>

namespace hm {

struct GradientParams {
    std::string name;
    std::int32_t gradientType = RADIAL;    // a GradientType
    std::int32_t autoAngle = ANGLE_NULL;   // an AutoAngleType
    GradientDef gradientDef;
    Knob centerx = defaultKnob("centerx", 0, 1, 0, 100, 50);
    Knob centery = defaultKnob("centery", 0, 1, 0, 100, 50);
    Knob angle = defaultKnob("angle", 0, 360, 0, 360, 45);
    Knob scale = defaultKnob("scale", 0, 3, 0, 300, 100);
    Knob aspectfit = defaultKnob("aspectfit", 0, 1, 0, 100, 0);
};

} // namespace hm

#pragma once
// The parameters of the solid-colour filter: its instance name, then its settings and
// knobs with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/ColorMode.h"
#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>

namespace hm {

struct SolidColorParams {
    std::string name;
    ColorMode outputMode = ColorModeRGB8();
    Knob red = defaultKnob("red", 0, 255, 0, 255, 0);
    Knob green = defaultKnob("green", 0, 255, 0, 255, 0);
    Knob blue = defaultKnob("blue", 0, 255, 0, 255, 0);
};

} // namespace hm

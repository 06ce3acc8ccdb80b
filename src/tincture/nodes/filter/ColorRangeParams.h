#pragma once
// The parameters of the colour-range filter: its instance name, then its settings and
// knobs with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/ColorMode.h"
#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>
#include <string>

namespace hm {

struct ColorRangeParams {
    std::string name;
    ColorMode outputMode = ColorModeRGB8();
    std::int32_t colorType = 0;  // 0 rgb, 1 lab
    Knob red = defaultKnob("red", 0, 240, 0, 100, 100);
    Knob green = defaultKnob("green", 0, 240, 0, 100, 100);
    Knob blue = defaultKnob("blue", 0, 240, 0, 100, 100);
    Knob l = defaultKnob("l", 0, 240, 0, 100, 100);
    Knob a = defaultKnob("a", 0, 240, 0, 100, 100);
    Knob b = defaultKnob("b", 0, 240, 0, 100, 100);
    Knob threshval = defaultKnob("threshval", 0, 255, 0, 100, 15);
    Knob fuzzy = defaultKnob("fuzzy", 0, 100, 0, 100, 35);
};

} // namespace hm

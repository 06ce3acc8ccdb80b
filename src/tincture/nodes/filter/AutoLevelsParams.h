#pragma once
// The parameters of the auto-levels filter: its instance name, then its settings and
// knobs with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>
#include <string>

namespace hm {

struct AutoLevelsParams {
    std::string name;
    std::int32_t mode = 0;  // 0 color, 1 contrast, 2 tone
    Knob shadows = defaultKnob("shadows", 0, 1, 0, 100, 0.1);
    Knob highlights = defaultKnob("highlights", 0, 1, 0, 100, 0.1);
};

} // namespace hm

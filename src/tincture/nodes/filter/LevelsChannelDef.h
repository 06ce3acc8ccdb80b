#pragma once
// One channel of the levels filter (a <levelschannel> element): which channel (0 rgb,
// 1 red, 2 green, 3 blue) and its five knobs.  The element binds every knob when it
// builds the definition; until then they carry their names only.

#include "tincture/Knob.h"

#include <cstdint>

namespace hm {

struct LevelsChannelDef {
    std::int32_t mode = 0;
    Knob inputlight{"inputlight", "", KnobValuePtr()};
    Knob inputdark{"inputdark", "", KnobValuePtr()};
    Knob midtone{"midtone", "", KnobValuePtr()};
    Knob outputlight{"outputlight", "", KnobValuePtr()};
    Knob outputdark{"outputdark", "", KnobValuePtr()};
};

} // namespace hm

#pragma once
// The parameters of the blend filter: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>
#include <string>

namespace hm {

struct BlendParams {
    std::string name;
    std::int32_t mode = 0;  // a BlendMode; 0 normal
    Knob amount = defaultKnob("amount", 0, 1, 0, 100, 0);
};

} // namespace hm

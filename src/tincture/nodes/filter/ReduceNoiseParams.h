#pragma once
// The parameters of the noise reduction: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>
#include <string>

namespace hm {

struct ReduceNoiseParams {
    std::string name;
    Knob amount = defaultKnob("amount", 0, 10, 0, 10, 1);
    std::int32_t mode = 0;  // attribute "mode": "1" 0, "2" 1
};

} // namespace hm

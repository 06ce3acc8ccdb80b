#pragma once
// The parameters of the hue-and-saturation filter: its instance name, then its settings
// and knobs with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/SliceDef.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>
#include <vector>

namespace hm {

struct HueSatParams {
    std::string name;
    std::vector<SliceDef> slices;
    Knob amount = defaultKnob("amount", 0, 1, 0, 100, 100);
};

} // namespace hm

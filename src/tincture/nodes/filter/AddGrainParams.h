#pragma once
// The parameters of the grain filter: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>
#include <string>

namespace hm {

struct AddGrainParams {
    std::string name;
    std::int32_t grainMode = 0;  // 0 monochrome, 1 colored
    std::int32_t distributionMode = 0;  // 0 uniform, 1 gaussian, 2..5 test1..test4
    Knob percent = defaultKnob("percent", 0, 1, 0, 100, 1);
    Knob range = defaultKnob("range", 0, 255, 0, 100, 100);
    Knob background = defaultKnob("background", -1, 255, -1, 255, -1);
};

} // namespace hm

#pragma once
// One output channel of the channel mixer (a <channelmixchannel> element): which
// channel it makes (0 red, 1 green, 2 blue) and the weights of the three inputs and
// the constant, with the element's defaults.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <cstdint>

namespace hm {

struct MixerChannelDef {
    std::int32_t mode = 0;
    Knob red = defaultKnob("red", 0, 1, 0, 100, 0);
    Knob green = defaultKnob("green", 0, 1, 0, 100, 0);
    Knob blue = defaultKnob("blue", 0, 1, 0, 100, 0);
    Knob constant = defaultKnob("constant", 0, 255, 0, 100, 0);
};

} // namespace hm

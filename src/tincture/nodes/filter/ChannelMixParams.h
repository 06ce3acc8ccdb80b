#pragma once
// The parameters of the channel mixer: its instance name, then its settings and knobs
// with their defaults.  A plain record: a copy shares its knobs' values.

#include "tincture/Knob.h"
#include "tincture/nodes/filter/MixerChannelDef.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <string>
#include <vector>

namespace hm {

struct ChannelMixParams {
    std::string name;
    std::vector<MixerChannelDef> channels;
};

} // namespace hm

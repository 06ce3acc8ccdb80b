#pragma once
// <greymixer id=".." source="..">: a GreyMixer over its source; children red, green,
// blue (weights 0 .. 1, shown 0 .. 100) and constant (8-bit levels 0 .. 255), each 0
// by default.

#include "tincture/nodes/filter/GreyMixer.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class GreyMixerNode : public FilterElement<GreyMixerNode, GreyMixerParams> {
public:
    using Filter = GreyMixer;
    static constexpr const char* kElementName = "greymixer";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<GreyMixerParams> kKnobs[] = {&GreyMixerParams::red, &GreyMixerParams::green,
                                                            &GreyMixerParams::blue, &GreyMixerParams::constant};

    GreyMixerNode() = default;
};

} // namespace hm

#pragma once
// <channelmixchannel> inside <channelmix>: one output channel of the mix
// (MixerChannelDef).  Children: mode (text: "red", "green" or "blue", exactly; any
// other text or none gives red), and red, green, blue (weights 0 .. 1, shown 0 .. 100)
// and constant (0 .. 255, shown 0 .. 100), each 0 by default.

#include "tincture/nodes/filter/MixerChannelDef.h"
#include "tincture/xml/DefinitionElement.h"

#include <string>

namespace hm {

class MixerChannelNode : public DefinitionElement<MixerChannelNode, MixerChannelDef> {
public:
    static constexpr const char* kElementName = "channelmixchannel";
    static constexpr KnobField<MixerChannelDef> kKnobs[] = {&MixerChannelDef::red, &MixerChannelDef::green,
                                                            &MixerChannelDef::blue, &MixerChannelDef::constant};

    MixerChannelNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, MixerChannelDef& d, const std::string& where) const;
};

} // namespace hm

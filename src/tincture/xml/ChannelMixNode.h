#pragma once
// <channelmix id=".." source="..">: a ChannelMix over its source with one row per
// <channelmixchannel> child (MixerChannelNode), in document order; without any the
// mix is the identity.

#include "tincture/nodes/filter/ChannelMix.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class ChannelMixNode : public FilterElement<ChannelMixNode, ChannelMixParams> {
public:
    using Filter = ChannelMix;
    static constexpr const char* kElementName = "channelmix";
    static constexpr SourceAttribute kSources[] = {{"source", true}};

    ChannelMixNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, ChannelMixParams& p) const;
};

} // namespace hm

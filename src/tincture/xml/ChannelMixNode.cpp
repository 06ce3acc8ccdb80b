/*
 * Collects the definitions of the nested channel elements into the params on each build.
 */
#include "tincture/xml/ChannelMixNode.h"

#include "tincture/xml/MixerChannelNode.h"

namespace hm {

void ChannelMixNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    t[MixerChannelNode::kElementName] = util::xml::makeNode<MixerChannelNode>;
}

void ChannelMixNode::resolveSettings(const NodeGraphBuilder& ngb, ChannelMixParams& p) const
{
    // describe(ngb) lets an error in a channel name this element.
    p.channels = MixerChannelNode::collect(*this, ngb, describe(ngb));
}

} // namespace hm

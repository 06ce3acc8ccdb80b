/*
 * Collects the channel definitions from the child elements into the filter's parameters; two
 * children for the same channel are both passed on.
 */
#include "tincture/xml/LevelsNode.h"

#include "tincture/xml/LevelsChannelNode.h"

namespace hm {

void LevelsNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    t[LevelsChannelNode::kElementName] = util::xml::makeNode<LevelsChannelNode>;
}

void LevelsNode::resolveSettings(const NodeGraphBuilder& ngb, LevelsParams& p) const
{
    p.channels = LevelsChannelNode::collect(*this, ngb, describe(ngb));
}

} // namespace hm

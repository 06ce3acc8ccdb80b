/*
 * Hands the parameter record the settings collected from the slice children, passing this
 * element's description along for error messages.
 */
#include "tincture/xml/HueSatNode.h"

#include "tincture/xml/SliceNode.h"

namespace hm {

void HueSatNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    t[SliceNode::kElementName] = util::xml::makeNode<SliceNode>;
}

void HueSatNode::resolveSettings(const NodeGraphBuilder& ngb, HueSatParams& p) const
{
    p.slices = SliceNode::collect(*this, ngb, describe(ngb));
}

} // namespace hm

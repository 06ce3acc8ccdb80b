#include "tincture/xml/GradientMapNode.h"

#include "tincture/xml/GradientDefNode.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace hm {

void GradientMapNode::plumb(NodeGraphBuilder& ngb) const
{
    auto def = GradientDefNode::first(*this, ngb, describe(ngb));
    HM_ASSERT(def);  // resolveSettings refused the element without one
    const PixelNodePtr source = ngb.sourceNode(sources[0]);
    ngb.selfNode<GradientMap>(params.name)->plumb(source, boost::make_shared<const GradientDef>(std::move(*def)));
}

void GradientMapNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    t[GradientDefNode::kElementName] = util::xml::makeNode<GradientDefNode>;
}

// Refused while the nodes are made, before anything is connected.
void GradientMapNode::resolveSettings(const NodeGraphBuilder& ngb, NoParams&) const
{
    if (firstNamed(GradientDefNode::kElementName) == nullptr)
        throw std::runtime_error(describe(ngb) + " has no gradientdef");
}

} // namespace hm

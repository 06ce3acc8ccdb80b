#include "tincture/xml/NodesNode.h"

#include "tincture/xml/BlendNode.h"
#include "tincture/xml/ChannelMixNode.h"
#include "tincture/xml/ColorRangeNode.h"
#include "tincture/xml/CopyNode.h"
#include "tincture/xml/CurvesNode.h"
#include "tincture/xml/GradientMapNode.h"
#include "tincture/xml/GradientNode.h"
#include "tincture/xml/GreyMixerNode.h"
#include "tincture/xml/GreyThroughLabNode.h"
#include "tincture/xml/HueSatNode.h"
#include "tincture/xml/InNode.h"
#include "tincture/xml/InvertNode.h"
#include "tincture/xml/LevelsNode.h"
#include "tincture/xml/OutNode.h"
#include "tincture/xml/PhotoFilterNode.h"
#include "tincture/xml/SolidColorNode.h"

namespace hm {

namespace {

template <class... Element>
void addElements(util::xml::NodeFactoryTable& t)
{
    ((t[Element::kElementName] = util::xml::makeNode<Element>), ...);
}

} // namespace

NodesNode::NodesNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) {
        t["in"] = util::xml::makeNode<InNode>;
        t["out"] = util::xml::makeNode<OutNode>;
        addElements<BlendNode, ChannelMixNode, ColorRangeNode, CopyNode, CurvesNode, GradientNode, GradientMapNode,
                    GreyMixerNode, GreyThroughLabNode, HueSatNode, InvertNode, LevelsNode, PhotoFilterNode,
                    SolidColorNode>(t);
    });
}

} // namespace hm

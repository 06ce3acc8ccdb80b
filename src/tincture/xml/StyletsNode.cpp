/*
 * Registers StyletNode as the type built for a stylet child element.
 */
#include "tincture/xml/StyletsNode.h"

#include "tincture/xml/StyletNode.h"

namespace hm {

StyletsNode::StyletsNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) { t["stylet"] = util::xml::makeNode<StyletNode>; });
}

} // namespace hm

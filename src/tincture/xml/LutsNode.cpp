/*
 * Registers the cube definition as the element a luts container can hold.
 */
#include "tincture/xml/LutsNode.h"

#include "tincture/xml/Lut3DefNode.h"

namespace hm {

LutsNode::LutsNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) { t[Lut3DefNode::kElementName] = util::xml::makeNode<Lut3DefNode>; });
}

} // namespace hm

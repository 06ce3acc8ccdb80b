/*
 * Registers number as the element a knobs container can hold.
 */
#include "tincture/xml/KnobsNode.h"

#include "tincture/xml/NumberNode.h"

namespace hm {

KnobsNode::KnobsNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) { t["number"] = util::xml::makeNode<NumberNode>; });
}

} // namespace hm

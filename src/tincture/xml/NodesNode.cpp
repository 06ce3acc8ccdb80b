#include "tincture/xml/NodesNode.h"

#include "tincture/xml/CopyNode.h"
#include "tincture/xml/InNode.h"
#include "tincture/xml/OutNode.h"

namespace hm {

using util::xml::makeNode;

NodesNode::NodesNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) {
        t["in"] = makeNode<InNode>;
        t["out"] = makeNode<OutNode>;
        t["copy"] = makeNode<CopyNode>;
    });
}

} // namespace hm

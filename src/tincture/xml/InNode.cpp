/*
 * Makes no node of its own: it files the builder's existing input node under the id taken from the
 * element, and has nothing to connect afterwards.
 */
#include "tincture/xml/InNode.h"

#include "tincture/xml/NodeGraphBuilder.h"

#include <ostream>

namespace hm {

int InNode::read(util::xml::XmlReader& reader)
{
    id = reader.getAttribute("id");
    HM_LOG(XML_RIDICULOUS, "<in/>");
    return 1;
}

void InNode::printAttributes(std::ostream& os) const { os << " id=\"" << id << "\""; }

void InNode::pixelNode(NodeGraphBuilder& ngb) const
{
    HM_LOG(XML_RIDICULOUS, "pixelNode in");
    ngb.addNode(id, *this, ngb.input());
}

} // namespace hm

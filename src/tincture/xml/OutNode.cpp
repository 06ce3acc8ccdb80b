/*
 * Takes the output's id from its attribute and later hands it to the builder as plain text,
 * without looking up any node itself.
 */
#include "tincture/xml/OutNode.h"

#include "tincture/xml/NodeGraphBuilder.h"

#include <ostream>

namespace hm {

int OutNode::read(util::xml::XmlReader& reader)
{
    source = reader.getAttribute("source");
    HM_LOG(XML_RIDICULOUS, "<out/>");
    return 1;
}

void OutNode::printAttributes(std::ostream& os) const { os << " source=\"" << source << "\""; }

void OutNode::pixelNode(NodeGraphBuilder& ngb) const
{
    HM_LOG(XML_RIDICULOUS, "pixelNode out");
    ngb.setOutput(source);
}

} // namespace hm

#pragma once
// <out source="..."/>: names the element whose node is the stylet's output (resolved
// once every element has made its node, so it may come first).  Reads only its
// attribute and leaves the reader on its start tag; written as an empty element.  It
// registers nothing, so it is never plumbed.

#include "tincture/xml/PlumbedNode.h"
#include "util/xml/XmlReader.h"

#include <string>

namespace hm {

class OutNode : public PlumbedNode {
public:
    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return "out"; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<OutNode>(*this); }
    void printAttributes(std::ostream& os) const override;
    bool isEmpty() const override { return true; }

    void pixelNode(NodeGraphBuilder& ngb) const override;
    void plumb(NodeGraphBuilder&) const override {}

    std::string source;
};

} // namespace hm

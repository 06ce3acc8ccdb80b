#pragma once
// <in id="..."/>: registers the stylet's input node under its id.  Reads only its
// attribute and leaves the reader on its start tag; written as an empty element.

#include "tincture/xml/PlumbedNode.h"
#include "util/xml/XmlReader.h"

#include <string>

namespace hm {

class InNode : public PlumbedNode {
public:
    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return "in"; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<InNode>(*this); }
    void printAttributes(std::ostream& os) const override;
    bool isEmpty() const override { return true; }

    void pixelNode(NodeGraphBuilder& ngb) const override;
    void plumb(NodeGraphBuilder&) const override {}
    const std::string* registeredId() const override { return &id; }

    std::string id;
};

} // namespace hm

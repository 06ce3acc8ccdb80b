#pragma once
// <stylet id="..."> with children info, nodes and knobs: one stylet.  Its descriptor
// (entry) holds the id, the display name (the text of the first name element of its
// subtree, read once its children are) and the kind "stylet".

#include "tincture/BlueprintEntry.h"
#include "tincture/KnobGroup.h"
#include "tincture/xml/MyNode.h"
#include "util/xml/NodeReader.h"

#include <string>

namespace hm {

class StyletNode : public MyNode, public util::xml::NodeReader<StyletNode> {
public:
    StyletNode();
    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return "stylet"; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<StyletNode>(*this); }
    void printAttributes(std::ostream& os) const override;

    // The knobs of the first knobs element, in document order, named `name`; a knob
    // definition that fails is logged ("stylet \"<id>\" has no knobs", Warning) and
    // ends the group with the knobs made before it.
    KnobGroup knobGroup(const std::string& name) const;

    BlueprintEntry entry;
};

} // namespace hm

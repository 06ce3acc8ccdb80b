#pragma once
// <number id=".." primary="true"> with children name (the label), range and uirange:
// one number knob of a stylet.  makeKnob gives the Knob named id with a NumberVal of
// range min/max, uirange min/max and the uirange default as its value; a missing range
// or uirange child gives zeros.  Written back without attributes.

#include "tincture/xml/KnobNode.h"
#include "tincture/xml/MyNode.h"
#include "util/xml/NodeReader.h"

#include <string>

namespace hm {

class NumberNode : public MyNode, public KnobNode, public util::xml::NodeReader<NumberNode> {
public:
    NumberNode();
    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return "number"; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<NumberNode>(*this); }

    // Any failure becomes the panic "Knob \"<id>\" in stylet is missing one of min, max,
    // or default element".
    Knob makeKnob() const override;

    bool primary = false;
    std::string id;
};

} // namespace hm

#pragma once
// <uirange min=".." max=".." default=".."/> of a number knob: the user-interface range
// and the starting value.  All three attributes are required numbers (parseNumber).

#include "tincture/xml/MyNode.h"
#include "util/xml/XmlReader.h"

namespace hm {

class UIRangeNode : public MyNode {
public:
    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return "uirange"; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<UIRangeNode>(*this); }

    static const UIRangeNode& none();

    double min = 0;
    double max = 0;
    double defaultValue = 0;
};

} // namespace hm

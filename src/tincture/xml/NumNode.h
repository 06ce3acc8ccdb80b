#pragma once
// A parameter element holding a number, optionally bound to a stylet knob by its
// attribute "source" (NodeGraphBuilder::knobChild).  Empty text keeps 0; any other text
// must be one finite number (parseNumber), else the read throws BadNumber.

#include "tincture/xml/MyNode.h"
#include "util/xml/XmlReader.h"

#include <string>

namespace hm {

class NumNode : public MyNode {
public:
    NumNode() = default;
    explicit NumNode(double v) : value(v) {}

    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return name; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<NumNode>(*this); }
    // The whole element on one line; a value of 0 as an empty element.
    std::ostream& printOpen(std::ostream& os, const std::string& indent) const override;
    void printClose(std::ostream&, const std::string&) const override {}

    // The number of the first element named `name` in element's subtree (the element
    // itself first), its source ignored: for parameters no knob drives.  dflt when
    // there is none; std::bad_cast when it is not a number element.
    static double valueOf(const util::xml::Node& element, const std::string& name, double dflt);

    std::string source;
    std::string name;
    double value = 0;
};

} // namespace hm

#pragma once
// <range min=".." max=".."/> of a number knob: the range in the filter's units.  Both
// attributes are required numbers (parseNumber); the content is not read.

#include "tincture/xml/MyNode.h"
#include "util/xml/XmlReader.h"

namespace hm {

class RangeNode : public MyNode {
public:
    int read(util::xml::XmlReader& reader);

    std::string elementName() const override { return "range"; }
    std::unique_ptr<util::xml::Node> clone() const override { return std::make_unique<RangeNode>(*this); }

    // All zeros: what a number knob without a range child gets.
    static const RangeNode& none();

    double min = 0;
    double max = 0;
};

} // namespace hm

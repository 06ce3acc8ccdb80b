/*
 * Reads the limits of number knobs from attributes, for the filter's range and the shown one
 * alike, and provides the shared zero objects used for absent children.
 */
#include "tincture/xml/RangeNode.h"

#include "tincture/xml/UIRangeNode.h"
#include "tincture/xml/parseNumber.h"

namespace hm {

namespace {

// The second argument labels the value in errors, for example "<range> attribute min".
double numberAttribute(const util::xml::XmlReader& reader, const char* element, const char* attribute)
{
    return parseNumber(reader.getAttribute(attribute), std::string("<") + element + "> attribute " + attribute);
}

} // namespace

int RangeNode::read(util::xml::XmlReader& reader)
{
    min = numberAttribute(reader, "range", "min");
    max = numberAttribute(reader, "range", "max");
    return 1;
}

const RangeNode& RangeNode::none()
{
    // Built once on first use and kept until the program ends, so callers may hold the reference.
    static const RangeNode zeros;
    return zeros;
}

int UIRangeNode::read(util::xml::XmlReader& reader)
{
    min = numberAttribute(reader, "uirange", "min");
    max = numberAttribute(reader, "uirange", "max");
    defaultValue = numberAttribute(reader, "uirange", "default");
    return 1;
}

const UIRangeNode& UIRangeNode::none()
{
    static const UIRangeNode zeros;
    return zeros;
}

} // namespace hm

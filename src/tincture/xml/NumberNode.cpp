/*
 * Reads a knob's declaration from its attributes and child elements, and later combines them into
 * a Knob on request.
 */
#include "tincture/xml/NumberNode.h"

#include "tincture/NumberVal.h"
#include "tincture/xml/RangeNode.h"
#include "tincture/xml/StrNode.h"
#include "tincture/xml/UIRangeNode.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

using util::xml::makeNode;

NumberNode::NumberNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) {
        t["name"] = makeNode<StrNode>;
        t["range"] = makeNode<RangeNode>;
        t["uirange"] = makeNode<UIRangeNode>;
    });
}

int NumberNode::read(util::xml::XmlReader& reader)
{
    HM_LOG(XML_RIDICULOUS, "<number>");
    id = reader.getAttribute("id");
    // Only the exact text "true" sets the flag; "1" or "TRUE" leaves it false. Both attributes are
    // taken before readNode moves the reader on to the children.
    primary = reader.getAttribute("primary") == "true";
    const int result = readNode(reader);
    HM_LOG(XML_RIDICULOUS, "</number>");
    return result;
}

Knob NumberNode::makeKnob() const
{
    try {
        // The fallbacks are static objects, so these references stay valid until the value has
        // been built.
        const auto& range = firstNamedAs<RangeNode>("range", RangeNode::none());
        const auto& uirange = firstNamedAs<UIRangeNode>("uirange", UIRangeNode::none());
        const NumberVal value(range.min, range.max, uirange.min, uirange.max, uirange.defaultValue);
        return Knob(id, firstNamedAs<StrNode>("name", StrNode::empty()).text, value);
    } catch (...) {
        HM_PANIC("Knob \"%s\" in stylet is missing one of min, max, or default element", id.c_str());
    }
}

} // namespace hm

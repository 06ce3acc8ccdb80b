/*
 * Reads, writes and looks up parameter elements that hold one number; the tag is stored on
 * reading, as one class serves many names.
 */
#include "tincture/xml/NumNode.h"

#include "tincture/xml/parseNumber.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/NodeReader.h"

#include <ostream>

namespace hm {

int NumNode::read(util::xml::XmlReader& reader)
{
    name = reader.name();
    source = reader.getAttribute("source");
    HM_LOG(XML_RIDICULOUS, "<", name, ">");
    std::string text;
    const int result = util::xml::readPlainText(reader, text);
    if (!text.empty())
        value = parseNumber(text, "<" + name + ">");
    HM_LOG(XML_RIDICULOUS, "</", name, ">: ", text);
    return result;
}

std::ostream& NumNode::printOpen(std::ostream& os, const std::string& indent) const
{
    os << indent << "<" << name;
    if (!source.empty())
        os << " source=\"" << source << "\"";
    // Zero needs no text, because an empty element reads back as 0.
    if (value == 0)
        return os << "/>\n";
    return os << ">" << value << "</" << name << ">\n";
}

double NumNode::valueOf(const util::xml::Node& element, const std::string& name, double dflt)
{
    // The fallback node is a temporary that ends with this statement, so the number is returned by
    // value.
    return element.firstNamedAs(name, NumNode(dflt)).value;
}

} // namespace hm

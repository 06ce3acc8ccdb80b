/*
 * Reads, writes and looks up elements that hold plain text, keeping the tag they were read with so
 * that they can be written back under it.
 */
#include "tincture/xml/StrNode.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/NodeReader.h"

#include <ostream>

namespace hm {

int StrNode::read(util::xml::XmlReader& reader)
{
    name = reader.name();
    HM_LOG(XML_RIDICULOUS, "<", name, ">");
    const int result = util::xml::readElementText(reader, text);
    HM_LOG(XML_RIDICULOUS, "</", name, ">: \"", text, "\"");
    return result;
}

std::ostream& StrNode::printOpen(std::ostream& os, const std::string& indent) const
{
    return os << indent << "<" << name << ">" << text << "</" << name << ">\n";
}

const StrNode& StrNode::empty()
{
    static const StrNode none;
    return none;
}

const std::string& StrNode::textOf(const util::xml::Node& element, const std::string& name)
{
    // A missing element and one of another class both give the static empty text. The reference
    // returned otherwise points into the element tree and lives only as long as that does.
    const auto* text = dynamic_cast<const StrNode*>(element.firstNamed(name));
    return (text != nullptr ? *text : empty()).text;
}

} // namespace hm

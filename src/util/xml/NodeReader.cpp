/*
 * Gathers the text of one element for the element classes and logs the nodes they read. Both text
 * readers run readText(), which starts on the element's start tag and consumes nodes up to the
 * matching end tag, where it leaves the reader.
 */
#include "util/xml/NodeReader.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <stdexcept>

namespace hm::util::xml {

using namespace hm::logging;

namespace {

int readText(XmlReader& reader, std::string& out, bool plain)
{
    if (reader.isEmptyElement())
        return 1;
    const std::string name = reader.name();
    // A nested element of the same name ends at a greater depth, so the depth finds the right end
    // tag.
    const int depth = reader.depth();
    // Taken before the loop, since where() follows the reader on to later nodes.
    const std::string where = plain ? reader.where() : std::string();
    for (;;) {
        const int result = reader.read();
        if (result != 1)
            return result;
        const int type = reader.nodeType();
        if (type == XML_READER_TYPE_TEXT)
            out += reader.value();
        else if (type == XML_READER_TYPE_END_ELEMENT && reader.depth() == depth) {
            HM_ASSERT(reader.name() == name);
            return 1;
        } else if (plain && type == XML_READER_TYPE_CDATA)
            throw std::runtime_error(where + ": <" + name + "> holds a CDATA section; write its number as plain text");
        else if (plain && type == XML_READER_TYPE_ENTITY_REFERENCE)
            throw std::runtime_error(where + ": <" + name + "> holds the entity reference &" + reader.name() +
                                     "; write its number as plain text");
    }
}

} // namespace

void logReadNode(const XmlReader& reader)
{
    // Checked first because the arguments below copy the node's name and value.
    if (!isLogged(XML_RIDICULOUS))
        return;
    const int type = reader.nodeType();
    if (type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)
        return;
    HM_LOG(XML_RIDICULOUS, "readNode ", reader.depth(), " ", xmlNodeTypeName(type), " (", type, ") ", reader.name(),
           " ", reader.isEmptyElement() ? 1 : 0, " \"", reader.value(), "\"");
}

int readElementText(XmlReader& reader, std::string& out) { return readText(reader, out, false); }

int readPlainText(XmlReader& reader, std::string& out) { return readText(reader, out, true); }

} // namespace hm::util::xml

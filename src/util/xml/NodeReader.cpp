#include "util/xml/NodeReader.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm::util::xml {

using namespace hm::logging;

namespace {
}

void logReadNode(const XmlReader& reader)
{
    if (!isLogged(XML_RIDICULOUS))
        return;
    const int type = reader.nodeType();
    if (type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)
        return;
    HM_LOG(XML_RIDICULOUS, "readNode ", reader.depth(), " ", xmlNodeTypeName(type), " (", type, ") ", reader.name(),
           " ", reader.isEmptyElement() ? 1 : 0, " \"", reader.value(), "\"");
}

int readElementText(XmlReader& reader, std::string& out)
{
    if (reader.isEmptyElement())
        return 1;
    const std::string name = reader.name();
    const int depth = reader.depth();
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
        }
    }
}

} // namespace hm::util::xml

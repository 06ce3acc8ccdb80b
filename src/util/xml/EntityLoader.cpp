#include "util/xml/EntityLoader.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/XmlReader.h"

#include <libxml/parserInternals.h>
#include <libxml/uri.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace hm::util::xml {

using namespace hm::logging;

namespace {

const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

// Refusals under an active reader end its read with a clear error; elsewhere the log
// line is all there is.
xmlParserInputPtr refuse(const std::string& why)
{
    HM_LOG(XML_CRITICAL, "entity loader: ", why);
    if (XmlReader* reader = XmlReader::activeOnThisThread())
        reader->refuse(why);
    return nullptr;
}

const bool installedAtStartUp = (installEntityLoader(), true);

} // namespace

xmlParserInputPtr entityLoader(const char* url, const char* id, xmlParserCtxtPtr context)
{
    HM_LOG(XML_WARNING, "entity loader: url=", orEmpty(url), " id=", orEmpty(id), " ctxt=", formatPointer(context),
           " doc=", formatPointer(context != nullptr ? context->myDoc : nullptr),
           " dir=", orEmpty(context != nullptr ? context->directory : nullptr));

    xmlURIPtr uri = url != nullptr ? xmlParseURI(url) : nullptr;
    if (uri == nullptr)
        return refuse(std::string("cannot parse the address \"") + orEmpty(url) + "\"");

    HM_LOG(XML_WARNING, "entity loader: scheme=", orEmpty(uri->scheme), " opaque=", orEmpty(uri->opaque),
           " auth=", orEmpty(uri->authority), " server=", orEmpty(uri->server), " user=", orEmpty(uri->user),
           " port=", uri->port, " path=", orEmpty(uri->path), " query=", orEmpty(uri->query),
           " frag=", orEmpty(uri->fragment), " raw=", orEmpty(uri->query_raw));

    const std::string scheme = orEmpty(uri->scheme);
    const std::string server = orEmpty(uri->server);
    const std::string path = orEmpty(uri->path);
    xmlFreeURI(uri);

    if (!scheme.empty() && scheme != "file") {
        HM_LOG(XML_CRITICAL, "entity loader: scheme=", scheme, ", not file");
        return refuse("\"" + std::string(url) + "\" is not a local file");
    }
    // A host in a file URL would be a network share.
    if (!server.empty() && server != "localhost")
        return refuse("\"" + std::string(url) + "\" names another host");
    if (path.empty())
        return refuse("\"" + std::string(url) + "\" names no file");

    HM_LOG(XML_WARNING, "entity loader: file=", path);

    // An XmlReader follows includes itself and loads no DTD or external entity: the
    // library wanting a file while one reads means a document asked for it.
    if (XmlReader::activeOnThisThread() != nullptr)
        return refuse("external DTD or entity \"" + std::string(url) + "\" not loaded");

    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found)
        return nullptr;
    return xmlNewInputFromFile(context, path.c_str());
}

void installEntityLoader()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(&entityLoader);
    });
    (void)installedAtStartUp;
}

} // namespace hm::util::xml

#include "util/xml/XmlReader.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/EntityLoader.h"

#include <libxml/globals.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace hm::util::xml {

using namespace hm::logging;

namespace {

// XInclude on, network off.  Deliberately without XML_PARSE_DTDLOAD and
// XML_PARSE_NOENT: stylet files come from downloads and user imports.
constexpr int kParseOptions = XML_PARSE_XINCLUDE | XML_PARSE_NONET;
static_assert(kParseOptions == 3072);

thread_local XmlReader* tActive = nullptr;

std::string realFolder(const std::filesystem::path& folder)
{
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string result(real);
    std::free(real);
    return result;
}

// The folder that includes of this document must stay in.
std::string documentFolder(const std::string& url)
{
    if (url.empty())
        return {};
    std::string path = url;
    if (url.rfind("file:", 0) == 0) {
        xmlURIPtr uri = xmlParseURI(url.c_str());
        if (uri == nullptr)
            return {};
        const bool local = uri->server == nullptr || *uri->server == '\0' || std::strcmp(uri->server, "localhost") == 0;
        path = local && uri->path != nullptr ? uri->path : "";
        xmlFreeURI(uri);
        if (path.empty())
            return {};
    } else if (url.find("://") != std::string::npos) {
        return {};
    }
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return realFolder(parent.empty() ? std::filesystem::path(".") : parent);
}

std::string trimmed(const char* text)
{
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

// Makes a reader the thread's active one and routes the library's errors to it for the
// length of one library call; the XInclude code reports through the thread's handler,
// not through the reader's parser.
class XmlReader::LibraryCall {
public:
    explicit LibraryCall(XmlReader* r)
        : previous_(tActive), handler_(xmlStructuredError), context_(xmlStructuredErrorContext)
    {
        tActive = r;
        xmlSetStructuredErrorFunc(r, &XmlReader::onLibraryError);
    }
    ~LibraryCall()
    {
        xmlSetStructuredErrorFunc(context_, handler_);
        tActive = previous_;
    }
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

private:
    XmlReader* previous_;
    xmlStructuredErrorFunc handler_;
    void* context_;
};

XmlReader::XmlReader(std::string url, const char* data, int size)
    : url_(std::move(url)), data_(data), size_(data != nullptr ? std::max(size, 0) : 0)
{
    installEntityLoader();
    folder_ = documentFolder(url_);
    {
        LibraryCall call(this);
        reader = xmlReaderForIO(&XmlReader::readcb, &XmlReader::closecb, this,
                                url_.empty() ? nullptr : url_.c_str(), "UTF-8", kParseOptions);
    }
    HM_LOG(XML_WARNING, "XmlReader::ctor ", formatPointer(this), " reader=", formatPointer(reader));
}

XmlReader::~XmlReader()
{
    HM_LOG(XML_WARNING, "XmlReader::dtor ", formatPointer(this));
    if (reader != nullptr) {
        LibraryCall call(this);
        xmlFreeTextReader(reader);
    }
}

int XmlReader::read()
{
    int result = -1;
    if (reader != nullptr && !failed_) {
        LibraryCall call(this);
        result = xmlTextReaderRead(reader);
    }
    if (failed_)
        result = -1;
    else if (result < 0)
        fail(url_ + (reader == nullptr ? ": the XML reader could not be created" : ": the XML library failed to read"));
    HM_LOG(XML_DEBUG, "XmlReader::read ", result, " ", name());
    return result;
}

std::string XmlReader::name() const
{
    const xmlChar* n = reader != nullptr ? xmlTextReaderConstName(reader) : nullptr;
    return n != nullptr ? std::string(reinterpret_cast<const char*>(n)) : std::string();
}

std::string XmlReader::value() const
{
    const xmlChar* v = reader != nullptr ? xmlTextReaderConstValue(reader) : nullptr;
    return v != nullptr ? std::string(reinterpret_cast<const char*>(v)) : std::string();
}

std::string XmlReader::getAttribute(const std::string& attribute) const
{
    if (reader == nullptr)
        return {};
    xmlChar* v = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(attribute.c_str()));
    if (v == nullptr)
        return {};
    std::string result(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return result;
}

int XmlReader::nodeType() const { return reader != nullptr ? xmlTextReaderNodeType(reader) : -1; }

int XmlReader::depth() const { return reader != nullptr ? xmlTextReaderDepth(reader) : -1; }

bool XmlReader::isEmptyElement() const { return reader != nullptr && xmlTextReaderIsEmptyElement(reader) == 1; }

int XmlReader::readcb(void* context, char* buffer, int len)
{
    auto* self = static_cast<XmlReader*>(context);
    const int n = std::min(std::max(len, 0), self->size_ - self->position_);
    if (n > 0)
        std::memcpy(buffer, self->data_ + self->position_, static_cast<std::size_t>(n));
    self->position_ += n;
    HM_LOG(XML_NOTICE, "XmlReader::readcb ", formatPointer(context), " len=", len, " returns ", n);
    return n;
}

int XmlReader::closecb(void* context)
{
    HM_LOG(XML_WARNING, "XmlReader::closecb ", formatPointer(context));
    return 0;
}

XmlReader* XmlReader::activeOnThisThread() { return tActive; }

void XmlReader::refuse(const std::string& why)
{
    HM_LOG(XML_CRITICAL, "XmlReader ", formatPointer(this), " refused: ", why);
    fail(url_ + ": " + why);
}

void XmlReader::onLibraryError(void* context, LibraryError error)
{
    auto* self = static_cast<XmlReader*>(context);
    if (self == nullptr || error == nullptr)
        return;
    std::string text = error->file != nullptr ? error->file : self->url_;
    if (error->line > 0) {
        text += ":" + std::to_string(error->line);
        if (error->int2 > 0)
            text += ":" + std::to_string(error->int2);
    }
    text += ": " + trimmed(error->message);
    // Errors the library would carry on after (a failed include, a namespace error)
    // still leave the document incomplete or misread: they end the read too.
    if (error->level >= XML_ERR_ERROR) {
        HM_LOG(XML_CRITICAL, "XmlReader ", formatPointer(self), " error: ", text);
        self->fail(text);
    } else {
        HM_LOG(XML_WARNING, "XmlReader ", formatPointer(self), " warning: ", text);
    }
}

void XmlReader::fail(const std::string& message)
{
    if (failed_)
        return;
    failed_ = true;
    error_ = message;
}

const char* xmlNodeTypeName(int type)
{
    static const char* const names[] = {
        "NONE", "ELEMENT", "ATTRIBUTE", "TEXT", "CDATA", "ENTITY_REFERENCE", "ENTITY",
        "PROCESSING_INSTRUCTION", "COMMENT", "DOCUMENT", "DOCUMENT_TYPE", "DOCUMENT_FRAGMENT",
        "NOTATION", "WHITESPACE", "SIGNIFICANT_WHITESPACE", "END_ELEMENT", "END_ENTITY",
        "XML_DECLARATION",
    };
    if (type < 0 || type >= static_cast<int>(std::size(names)))
        return "unknown";
    return names[type];
}

} // namespace hm::util::xml

/*
 * Wraps libxml2's pull reader over a document in memory and follows XIncludes itself, so that
 * callers see one stream of nodes. read() runs step(), which advances the library and, on an
 * include element, opens a child reader for XML or keeps the file's content as one text node; the
 * accessors then answer from that until it is used up. Child readers share the outermost reader's
 * folder and its counts of includes and bytes. The first error given to fail() sticks: later reads
 * return -1.
 */
#include "util/xml/XmlReader.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/EntityLoader.h"
#include "util/xml/readRegularFile.h"

#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xinclude.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlstring.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

namespace hm::util::xml {

using namespace hm::logging;

namespace {

// Network off.  Deliberately without XML_PARSE_DTDLOAD, XML_PARSE_NOENT and
// XML_PARSE_XINCLUDE: stylet files come from downloads and user imports, and the
// reader follows includes itself, under its own bounds.
constexpr int kParseOptions = XML_PARSE_NONET;

// The reader whose library call is running on this thread, null outside such calls; LibraryCall
// sets and restores it.
thread_local XmlReader* tActive = nullptr;

// Resolves symbolic links and dot segments. realpath() allocates its result, which is copied and
// freed here; a path that does not exist gives an empty string.
std::string realPath(const std::filesystem::path& folder)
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
    // A document without an address gets no folder, and isInside() then turns down each of its
    // includes.
    if (url.empty())
        return {};
    std::string path = url;
    if (url.rfind("file:", 0) == 0) {
        xmlURIPtr uri = xmlParseURI(url.c_str());
        if (uri == nullptr)
            return {};
        // A file URL counts as local when it names no host or localhost; any other host leaves the
        // path empty and so gives no folder.
        const bool local = uri->server == nullptr || *uri->server == '\0' || std::strcmp(uri->server, "localhost") == 0;
        path = local && uri->path != nullptr ? uri->path : "";
        xmlFreeURI(uri);
        if (path.empty())
            return {};
    } else if (url.find("://") != std::string::npos) {
        return {};
    }
    // A bare name such as style.xml has an empty parent path, which stands for the current folder.
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return realPath(parent.empty() ? std::filesystem::path(".") : parent);
}

// libxml2 ends its messages with a line break, which would split the one-line error text. Null
// gives an empty string.
std::string trimmed(const char* text)
{
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The library's words for a limit it keeps ("use XML_PARSE_HUGE option", an option the
// user cannot set), told as the limit the file passed; empty for any other error.
std::string limitPassed(const std::string& message)
{
    // The match is on the library's English wording, so a message phrased in another way gives the
    // empty result and onLibraryError() shows it as it came.
    const auto has = [&](const char* words) { return message.find(words) != std::string::npos; };
    const std::string bytes = std::to_string(XML_MAX_TEXT_LENGTH) + " bytes";
    if (has("Excessive depth in document"))
        return "its elements nest deeper than " + std::to_string(xmlParserMaxDepth) + " levels";
    if (has("too deep, use XML_PARSE_HUGE"))
        return "its DTD's content models nest too deep";
    if (has("Name too long"))
        return "a name is longer than " + std::to_string(XML_MAX_NAME_LENGTH) + " characters";
    if (has("huge text node") || has("text too long"))
        return "a text is longer than " + bytes;
    if (has("AttValue length too long"))
        return "an attribute value is longer than " + bytes;
    if (has("Comment too big"))
        return "a comment is longer than " + bytes;
    if (has("CData section too big"))
        return "a CDATA section is longer than " + bytes;
    if (has("too big found"))
        return "a processing instruction is longer than " + bytes;
    if (has("Huge input lookup"))
        return "a piece of markup is longer than " + std::to_string(XML_MAX_LOOKUP_LIMIT) + " bytes";
    if (has("entity value too long"))
        return "an entity's value is longer than " + bytes;
    return {};
}

// The path a document's address stands for: an address without :// as it is, the path part of a
// file URL, and an empty string for another scheme or an address that does not parse.
std::string localPath(const std::string& url)
{
    if (url.rfind("file:", 0) != 0)
        return url.find("://") == std::string::npos ? url : std::string();
    xmlURIPtr uri = xmlParseURI(url.c_str());
    if (uri == nullptr)
        return {};
    std::string path = uri->path != nullptr ? uri->path : "";
    xmlFreeURI(uri);
    return path;
}

// The resolved name is the form in which include() compares files, so two spellings of one path
// count as the same file.
std::string realFile(const std::string& path)
{
    return path.empty() ? std::string() : realPath(path);
}

// Compares text only, so both names must be resolved already. The slash after the folder keeps
// /a/bc/x.xml from counting as inside /a/b; the root folder ends in a slash and gets no second
// one.
bool isInside(const std::string& file, const std::string& folder)
{
    if (folder.empty())
        return false;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0;
}

// The line of a DOCTYPE declaration with an internal subset in the document's prolog;
// 0 when there is none.  Checked before the library sees the document: it would parse
// every declaration of the subset (and their entities) before handing out a node.
int internalSubsetLine(std::string_view d)
{
    // A UTF-8 byte order mark takes three bytes before the prolog.
    std::size_t i = d.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const auto lineAt = [&](std::size_t at) {
        return 1 + static_cast<int>(std::count(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    while (i < d.size()) {
        const std::string_view rest = d.substr(i);
        if (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n') {
            ++i;
            continue;
        }
        // Moves i behind the closing mark. A construct that is never closed moves it to the end
        // instead, which ends the loop with 0 and leaves the error to the library.
        const auto skipPast = [&](std::string_view open, std::string_view close) {
            const std::size_t end = d.find(close, i + open.size());
            i = end == std::string_view::npos ? d.size() : end + close.size();
        };
        if (rest.substr(0, 2) == "<?") {
            skipPast("<?", "?>");
        } else if (rest.substr(0, 4) == "<!--") {
            skipPast("<!--", "-->");
        } else if (rest.substr(0, 9) == "<!DOCTYPE") {
            // A system or public identifier may hold a bracket inside its quotes, so brackets
            // count only outside them: SYSTEM "x[1].dtd" has no internal subset. The kind of quote
            // that opened the identifier must also close it.
            char quote = 0;
            for (std::size_t j = i + 9; j < d.size(); ++j) {
                const char c = d[j];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    return lineAt(i);
                } else if (c == '>') {
                    return 0;
                }
            }
            return 0;
        } else {
            return 0; // the document element (or something the parser refuses)
        }
    }
    return 0;
}

// Text an XML document could hold: UTF-8 without control characters.
bool isDocumentText(const std::string& text)
{
    // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            return false;
    }
    // The check stops at the first zero byte, but the loop above has turned such text down
    // already, so it covers the whole string.
    return xmlCheckUTF8(reinterpret_cast<const xmlChar*>(text.c_str())) != 0;
}

// Leaves all bytes but A to Z alone and does not depend on the locale; include() uses it to take
// UTF-8 and utf-8 as the same encoding.
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

// Makes a reader the thread's active one and routes the library's errors to it for the
// length of one library call.
class XmlReader::LibraryCall {
public:
    // The initialisers save the previous reader, handler and context before the body replaces
    // them, so calls may nest and code outside gets its own handler back.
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
    // A copy would restore the saved state a second time, possibly in the middle of another call.
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

private:
    XmlReader* previous_;
    xmlStructuredErrorFunc handler_;
    void* context_;
};

// The document is borrowed, not copied: data must stay valid while the reader is read, since
// readcb() copies from it piece by piece. Null data or a negative size counts as an empty
// document.
XmlReader::XmlReader(std::string url, const char* data, int size)
    : url_(std::move(url)), data_(data), size_(data != nullptr ? std::max(size, 0) : 0), expansion_(&ownExpansion_)
{
    folder_ = documentFolder(url_);
    realPath_ = realFile(localPath(url_));
    // The outermost document uses up part of the byte allowance that its includes share.
    ownExpansion_.bytes = static_cast<std::size_t>(size_);
    open();
}

// An included document owns its bytes, and its path is already the resolved one. Taking folder_
// and expansion_ from the parent means that a nested include gets neither another folder nor a
// fresh allowance. The parent is held by plain pointer and must outlive this reader; it does, as
// it owns it through included_.
XmlReader::XmlReader(std::string path, std::vector<char> bytes, XmlReader& parent)
    : url_(std::move(path)), owned_(std::move(bytes)), data_(owned_.data()), size_(static_cast<int>(owned_.size())),
      folder_(parent.folder_), realPath_(url_), parent_(&parent), expansion_(parent.expansion_)
{
    open();
}

void XmlReader::open()
{
    installEntityLoader();
    // A failure here does not stop the construction; it sets failed_, so the first read() returns
    // -1 and no node is handed out.
    if (const int line = internalSubsetLine(std::string_view(data_ != nullptr ? data_ : "", std::size_t(size_))))
        fail(url_ + ":" + std::to_string(line) + ": a DTD with an internal subset is not allowed");
    {
        LibraryCall call(this);
        // The library keeps this object's address for the callbacks, so the object must not move
        // while the reader exists.
        reader = xmlReaderForIO(&XmlReader::readcb, &XmlReader::closecb, this,
                                url_.empty() ? nullptr : url_.c_str(), "UTF-8", kParseOptions);
    }
    HM_LOG(XML_WARNING, "XmlReader::ctor ", formatPointer(this), " reader=", formatPointer(reader));
}

XmlReader::~XmlReader()
{
    HM_LOG(XML_WARNING, "XmlReader::dtor ", formatPointer(this));
    // The included reader points back here through parent_, so it goes before anything of this one
    // is taken down.
    included_.reset();
    if (reader != nullptr) {
        LibraryCall call(this);
        xmlFreeTextReader(reader);
    }
}

// Returns 1 on a node, 0 at the end of the document and -1 after an error. The name logged is that
// of the node now current, which may lie in an included file.
int XmlReader::read()
{
    const int result = step();
    HM_LOG(XML_DEBUG, "XmlReader::read ", result, " ", name());
    return result;
}

int XmlReader::step()
{
    if (failed_)
        return -1;
    // An open include supplies the nodes first. When it has no more, control falls through and the
    // library goes on behind the include element.
    if (included_ || showingText_) {
        const int r = fromIncluded();
        if (r != 0)
            return r;
    }
    // exchange() reads the flag and clears it, so the content of an include element, such as a
    // fallback, is skipped once, by the first library step after the include. The loop goes round
    // again only when an include yields no node, as an empty text file does.
    for (bool skip = std::exchange(skipIncludeContent_, false);; skip = std::exchange(skipIncludeContent_, false)) {
        const int result = libraryStep(skip);
        // An include element itself never reaches the caller: only other nodes and the end or
        // failure of the input return here.
        if (result != 1 || !atInclude())
            return result;
        include();
        if (failed_)
            return -1;
        const int r = fromIncluded();
        if (r != 0)
            return r;
    }
}

// Hands out the included document's next node: 1 when there was one, 0 when the
// include is finished, -1 on its error.
int XmlReader::fromIncluded()
{
    // The text node was handed out by the previous call, so this one drops it and ends the
    // include.
    if (showingText_) {
        showingText_ = false;
        includedText_.clear();
        return 0;
    }
    // Text left by include() becomes current as a single node: this call returns 1, the next one
    // 0.
    if (!includedText_.empty()) {
        showingText_ = true;
        return 1;
    }
    if (!included_)
        return 0;
    const int r = included_->read();
    if (r == 1)
        return 1;
    // The child's message already names its own file, so it is taken over unchanged. This has to
    // come before the reset below, which destroys the child and its message.
    if (r < 0)
        fail(included_->error().empty() ? included_->url_ + ": the XML library failed to read" : included_->error());
    included_.reset();
    return r < 0 ? -1 : 0;
}

// Advances this reader's own document by one node, or past the whole subtree of the current node
// when skipSubtree is set.
int XmlReader::libraryStep(bool skipSubtree)
{
    int result = -1;
    if (reader != nullptr && !failed_) {
        // The scope ends the call's error routing before the result is judged.
        LibraryCall call(this);
        result = skipSubtree ? xmlTextReaderNext(reader) : xmlTextReaderRead(reader);
    }
    // An error that onLibraryError() recorded during the call ends the read even if the library
    // returned a node.
    if (failed_)
        return -1;
    // Covers a failure the library reported by its result alone, and a reader that was never
    // created.
    if (result < 0) {
        fail(url_ + (reader == nullptr ? ": the XML reader could not be created" : ": the XML library failed to read"));
        return -1;
    }
    // The prolog check found no internal subset; a DTD node with declarations means
    // the library saw one all the same.
    if (result == 1 && xmlTextReaderNodeType(reader) == XML_READER_TYPE_DOCUMENT_TYPE) {
        const xmlNode* dtd = xmlTextReaderCurrentNode(reader);
        if (dtd != nullptr && dtd->children != nullptr) {
            fail(where() + ": a DTD with an internal subset is not allowed");
            return -1;
        }
    }
    return result;
}

// Goes by namespace and local name, so the prefix does not matter and an include element outside
// the XInclude namespaces is an ordinary element. Needs a reader standing on a node, as after a
// library step that returned 1.
bool XmlReader::atInclude() const
{
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
        return false;
    const xmlChar* ns = xmlTextReaderConstNamespaceUri(reader);
    const xmlChar* local = xmlTextReaderConstLocalName(reader);
    return ns != nullptr && local != nullptr && xmlStrEqual(local, BAD_CAST "include") &&
           (xmlStrEqual(ns, XINCLUDE_NS) || xmlStrEqual(ns, XINCLUDE_OLD_NS));
}

// Resolves href against this document; "" after a refusal.
std::string XmlReader::includedPath(const std::string& href)
{
    // A relative href is taken from the document's folder: part.xml in /a/b/main.xml gives
    // /a/b/part.xml.
    xmlChar* built = xmlBuildURI(BAD_CAST href.c_str(), BAD_CAST url_.c_str());
    xmlURIPtr uri = built != nullptr ? xmlParseURI(reinterpret_cast<const char*>(built)) : nullptr;
    xmlFree(built);
    if (uri == nullptr) {
        refuse("include \"" + href + "\": cannot resolve the address");
        return {};
    }
    // The parts are copied because xmlFreeURI() releases them before the checks below use them.
    const std::string scheme = uri->scheme != nullptr ? uri->scheme : "";
    const std::string server = uri->server != nullptr ? uri->server : "";
    const std::string path = uri->path != nullptr ? uri->path : "";
    const bool fragment = uri->fragment != nullptr;
    xmlFreeURI(uri);
    if (!scheme.empty() && scheme != "file")
        refuse("include \"" + href + "\" is not a local file");
    else if (!server.empty() && server != "localhost")
        refuse("include \"" + href + "\" names another host");
    else if (fragment)
        refuse("include \"" + href + "\": parts of documents (#) are not supported");
    else if (path.empty())
        refuse("include \"" + href + "\" names no file");
    return failed_ ? std::string() : path;
}

// Leaves its outcome in the members: included_ for XML, includedText_ for text, or failed_ after a
// refusal. No earlier include is open when step() calls it, so getAttribute() and line() speak of
// the include element itself.
void XmlReader::include()
{
    const std::string href = getAttribute("href");
    const std::string parse = getAttribute("parse");
    const std::string encoding = lowerAscii(getAttribute("encoding"));
    // A missing parse attribute means xml, the default of XInclude.
    const bool text = parse == "text";
    if (href.empty())
        return refuse("include without href");
    if (!parse.empty() && parse != "xml" && !text)
        return refuse("include \"" + href + "\": parse=\"" + parse + "\" is neither xml nor text");
    if (!getAttribute("xpointer").empty())
        return refuse("include \"" + href + "\": xpointer is not supported");
    if (text && !encoding.empty() && encoding != "utf-8")
        return refuse("include \"" + href + "\": only UTF-8 text is read");

    const std::string path = includedPath(href);
    if (failed_)
        return;
    // Counted over the whole tree of documents, because a depth limit alone lets the number
    // explode: two includes in each file over 10 levels make 2 + 4 + ... + 1024 = 2046. Exactly
    // kMaxIncludes still pass.
    if (++expansion_->includes > kMaxIncludes)
        return refuse("include \"" + href + "\": the file's includes expand past " + std::to_string(kMaxIncludes) +
                      " includes");
    // An include in the outermost document is level 1, one in the file it names level 2, and so on
    // up the parents; exactly kMaxIncludeDepth levels still pass.
    int levels = 1;
    for (const XmlReader* p = parent_; p != nullptr; p = p->parent_)
        ++levels;
    if (levels > kMaxIncludeDepth)
        return refuse("include \"" + href + "\": includes nest deeper than " + std::to_string(kMaxIncludeDepth));
    // Resolved before the folder test, so that a link inside the folder is judged by the file it
    // leads to.
    const std::string real = realFile(path);
    if (real.empty())
        return refuse("include \"" + href + "\": no such file " + path);
    if (!isInside(real, folder_))
        return refuse("include \"" + href + "\" resolves to " + real + ", outside the folder " +
                      (folder_.empty() ? std::string("(none)") : folder_));
    // Only a file still open further up the chain would include itself without end; the same file
    // may be included twice side by side. Text is not searched for includes, so it cannot recurse.
    if (!text)
        for (const XmlReader* p = this; p != nullptr; p = p->parent_)
            if (p->realPath_ == real)
                return refuse("include \"" + href + "\" includes " + real + " inside itself");

    std::vector<char> bytes;
    try {
        // The read may take only what is left of the shared allowance. min() keeps the unsigned
        // subtraction from wrapping: with a limit of 100 and 130 bytes already used it gives 100 -
        // 100 = 0, not a huge number.
        bytes = readRegularFile(real, kMaxDocumentBytes - std::min(expansion_->bytes, kMaxDocumentBytes));
    } catch (const FileTooLarge&) {
        return refuse("include \"" + href + "\": the file's includes expand past " +
                      std::to_string(kMaxDocumentBytes >> 20) + " MiB at " + real);
    } catch (const std::exception& e) {
        return refuse("include \"" + href + "\": " + e.what());
    }
    expansion_->bytes += bytes.size();
    // Noted now, while the library stands on the include element; depth() and line() need them
    // while the included content is current.
    includeDepth_ = xmlTextReaderDepth(reader);
    includeLine_ = line();
    // An include element with a separate end tag still has its content and that tag ahead, which
    // the next library step must pass over.
    skipIncludeContent_ = xmlTextReaderIsEmptyElement(reader) != 1;
    HM_LOG(XML_INFO, "XmlReader ", formatPointer(this), " includes ", real, text ? " as text" : "");
    if (text) {
        includedText_.assign(bytes.begin(), bytes.end());
        // Frees the buffer at once, which clear() would not do, so the file is not held twice
        // during the check.
        std::vector<char>().swap(bytes);
        if (!isDocumentText(includedText_)) {
            includedText_.clear();
            return refuse("include \"" + href + "\": " + real + " is no UTF-8 text");
        }
        return;
    }
    // An error while the child opens, such as an internal DTD subset, stays in the child and
    // reaches this reader through fromIncluded().
    included_.reset(new XmlReader(real, std::move(bytes), *this));
}

// The reader whose document supplies the current node. Included text opens no child, so there it
// is the reader that holds the include element.
const XmlReader& XmlReader::current() const
{
    const XmlReader* r = this;
    while (r->included_)
        r = r->included_.get();
    return *r;
}

// The accessors share one order: the included document, then included text, then the library's own
// node. Nested includes resolve by recursion.
std::string XmlReader::name() const
{
    if (included_)
        return included_->name();
    if (showingText_)
        return "#text";
    const xmlChar* n = reader != nullptr ? xmlTextReaderConstName(reader) : nullptr;
    return n != nullptr ? std::string(reinterpret_cast<const char*>(n)) : std::string();
}

std::string XmlReader::value() const
{
    if (included_)
        return included_->value();
    if (showingText_)
        return includedText_;
    const xmlChar* v = reader != nullptr ? xmlTextReaderConstValue(reader) : nullptr;
    return v != nullptr ? std::string(reinterpret_cast<const char*>(v)) : std::string();
}

// An absent attribute and an empty one look the same to the caller. The library returns a string
// of its own making, which is copied and freed here.
std::string XmlReader::getAttribute(const std::string& attribute) const
{
    if (included_)
        return included_->getAttribute(attribute);
    if (reader == nullptr || showingText_)
        return {};
    xmlChar* v = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(attribute.c_str()));
    if (v == nullptr)
        return {};
    std::string result(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return result;
}

int XmlReader::nodeType() const
{
    if (included_)
        return included_->nodeType();
    if (showingText_)
        return XML_READER_TYPE_TEXT;
    return reader != nullptr ? xmlTextReaderNodeType(reader) : -1;
}

// An included root has depth 0 in its own file and so shows at the depth of the include element it
// replaces; with that element at depth 2, the root's children show at 2 + 1 = 3. Loops that look
// for an end tag by depth rely on this.
int XmlReader::depth() const
{
    if (included_)
        return includeDepth_ + included_->depth();
    if (showingText_)
        return includeDepth_;
    return reader != nullptr ? xmlTextReaderDepth(reader) : -1;
}

bool XmlReader::isEmptyElement() const
{
    if (included_)
        return included_->isEmptyElement();
    // The library answers -1 on an error, so only 1 counts as empty.
    return reader != nullptr && !showingText_ && xmlTextReaderIsEmptyElement(reader) == 1;
}

// Speaks of this reader's own document, even while a child is open; where() picks the innermost
// reader first. 0 means that the line is not known.
int XmlReader::line() const
{
    if (showingText_)
        return includeLine_;
    const xmlNode* node = reader != nullptr ? xmlTextReaderCurrentNode(reader) : nullptr;
    const long n = node != nullptr ? xmlGetLineNo(node) : -1;
    return n > 0 && n < INT_MAX ? static_cast<int>(n) : 0;
}

// Gives a form such as style.xml:12, or the address alone when the line is not known.
std::string XmlReader::where() const
{
    const XmlReader& r = current();
    const int n = r.line();
    return n > 0 ? r.url_ + ":" + std::to_string(n) : r.url_;
}

// Hands the library the next piece of the document. With 5000 bytes and requests of 4000, the
// calls return 4000, 1000 and then 0, which the library takes as the end of the input.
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

// Nothing to release: the bytes belong to the caller or to owned_.
int XmlReader::closecb(void* context)
{
    HM_LOG(XML_WARNING, "XmlReader::closecb ", formatPointer(context));
    return 0;
}

XmlReader* XmlReader::activeOnThisThread() { return tActive; }

// Puts the place in this document before the reason and records both. It only sets the failure, so
// the calling code has to return by itself.
void XmlReader::refuse(const std::string& why)
{
    HM_LOG(XML_CRITICAL, "XmlReader ", formatPointer(this), " refused: ", why);
    const int n = reader != nullptr ? line() : 0;
    fail(url_ + (n > 0 ? ":" + std::to_string(n) : std::string()) + ": " + why);
}

// Runs in the middle of a library call, so it only records the error; libraryStep() acts on it
// once the call has returned.
void XmlReader::onLibraryError(void* context, LibraryError error)
{
    auto* self = static_cast<XmlReader*>(context);
    if (self == nullptr || error == nullptr)
        return;
    std::string text = error->file != nullptr ? error->file : self->url_;
    // For parser errors int2 holds the column, so the text reads file:line:column: message.
    if (error->line > 0) {
        text += ":" + std::to_string(error->line);
        if (error->int2 > 0)
            text += ":" + std::to_string(error->int2);
    }
    const std::string words = trimmed(error->message);
    const std::string limit = limitPassed(words);
    text += ": " + (limit.empty() ? words : "more than the XML reader takes: " + limit);
    // Errors the library would carry on after (an undeclared entity, a namespace
    // error) still leave the document incomplete or misread: they end the read too.
    if (error->level >= XML_ERR_ERROR || error->code == XML_WAR_UNDECLARED_ENTITY) {
        HM_LOG(XML_CRITICAL, "XmlReader ", formatPointer(self), " error: ", text);
        self->fail(text);
    } else {
        HM_LOG(XML_WARNING, "XmlReader ", formatPointer(self), " warning: ", text);
    }
}

void XmlReader::fail(const std::string& message)
{
    // Later errors often follow from the first, so the first message is the one kept.
    if (failed_)
        return;
    failed_ = true;
    error_ = message;
}

const char* xmlNodeTypeName(int type)
{
    // Indexed by libxml2's xmlReaderTypes numbers, so the order is fixed: 1 gives ELEMENT, 15
    // END_ELEMENT. The -1 that nodeType() returns without a reader gives "unknown".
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

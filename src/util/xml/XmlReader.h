#pragma once
// Forward-only pull reader over one XML document held in memory (libxml2's text
// reader).  The stylet files are read this way: the caller loads the whole file, keeps
// the buffer alive as long as the reader and walks the nodes.
//
// Parser options: XInclude on, network off; no DTD loading and no entity substitution,
// so an entity reference shows as an ENTITY_REFERENCE node and is never fetched.
// Includes and external loads are policed by the process-wide entityLoader: an include
// must resolve (symlinks followed) to a file inside the folder of this document.
//
// Threads: one reader serves one thread; different readers may run on different
// threads at once.

#include <libxml/xmlreader.h>

#include <string>

namespace hm::util::xml {

// The structured-error callback took a non-const record before 2.12.
#if LIBXML_VERSION >= 21200
using LibraryError = const xmlError*;
#else
using LibraryError = xmlErrorPtr;
#endif

class XmlReader {
public:
    // url: the document's file name (or "file:" URL); the base of relative includes and
    // the folder that includes must stay in.  data/size: the whole document, not copied,
    // not owned.  Never throws; when the library refuses to create its reader, `reader`
    // is null and every call reports failure or an empty string.
    XmlReader(std::string url, const char* data, int size);
    ~XmlReader();

    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // 1 a node was read, 0 the document is finished, -1 an error (see error()).  Once an
    // error was seen every later call returns -1.
    int read();

    // Of the current node; "" when there is none.
    std::string name() const;
    std::string value() const;
    // Of the current element; "" when the attribute is missing (never an error).
    std::string getAttribute(const std::string& attribute) const;

    // Of the current node, as the text reader numbers them (1 element, 3 text,
    // 14 significant whitespace, 15 end tag); -1 without a reader.
    int nodeType() const;
    int depth() const;
    bool isEmptyElement() const;

    // First fatal problem as "file:line:column: message" (or "url: message" when the
    // library gave no position); "" while there is none.
    const std::string& error() const { return error_; }
    const std::string& url() const { return url_; }
    // Real path of the document's folder; "" when the url names no existing folder
    // (then every include is refused).
    const std::string& folder() const { return folder_; }

    // The library's input callbacks; context is the XmlReader.
    static int readcb(void* context, char* buffer, int len);
    static int closecb(void* context);

    // The reader whose library call runs on this thread, or null.  For the entity
    // loader, which the library calls without telling which document wants the load.
    static XmlReader* activeOnThisThread();
    // Records a refused load as this reader's error (the first one wins).
    void refuse(const std::string& why);

private:
    class LibraryCall;
    static void onLibraryError(void* context, LibraryError error);
    void fail(const std::string& message);

    std::string url_;
    const char* data_;
    int size_;
    int position_ = 0;

public:
    // Owned.  Public: the element readers ask it directly for node details.
    xmlTextReaderPtr reader = nullptr;

private:
    std::string folder_;
    std::string error_;
    bool failed_ = false;
};

// Name of a text-reader node type for the logs: 0 "NONE" .. 17 "XML_DECLARATION",
// "unknown" for any other number.
const char* xmlNodeTypeName(int type);

} // namespace hm::util::xml

#pragma once
// Forward-only pull reader over one XML document held in memory (libxml2's text
// reader).  The stylet files are read this way: the caller loads the whole file, keeps
// the buffer alive as long as the reader and walks the nodes.
//
// Parser options: network off; no DTD loading, no entity substitution and no XInclude
// processing by the library.  A document whose DTD has an internal subset (entity or
// element declarations) is refused before the library parses it, and an undeclared
// entity is an error, so no entity reference reaches an element.
//
// Includes (XInclude elements, parse "xml" or "text") are followed by the reader
// itself: the target is read as the top-level file is (readRegularFile: a regular file,
// never decompressed) and must resolve, symlinks followed, to a file inside the folder
// of the top-level document.  Its nodes are handed out in place of the include
// element, at the element's depth; a text include is one text node.  All that one
// document's includes expand to is bounded: kMaxIncludes includes, kMaxIncludeDepth
// levels deep and kMaxDocumentBytes with the top-level document.  An include past a
// bound, a missing or refused target (a fallback is never used), an include of itself
// or an xpointer ends the read with an error naming the including file and line.
//
// Threads: one reader serves one thread; different readers may run on different
// threads at once.

#include <libxml/xmlreader.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace hm::util::xml {

// The structured-error callback took a non-const record before 2.12.
#if LIBXML_VERSION >= 21200
using LibraryError = const xmlError*;
#else
using LibraryError = xmlErrorPtr;
#endif

class XmlReader {
public:
    static constexpr int kMaxIncludes = 1000;
    static constexpr int kMaxIncludeDepth = 16;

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
    // "file:line" of the current node, the file being the included one for a node
    // that an include brought in.
    std::string where() const;

    // First fatal problem as "file:line:column: message" (or "url: message" when the
    // library gave no position); "" while there is none.
    const std::string& error() const { return error_; }
    const std::string& url() const { return url_; }
    // Real path of the top-level document's folder; "" when the url names no existing
    // folder (then every include is refused).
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
    struct Expansion {
        int includes = 0;
        std::size_t bytes = 0;
    };

    // An included document, read on behalf of parent.
    XmlReader(std::string path, std::vector<char> bytes, XmlReader& parent);
    void open();
    int step();
    int libraryStep(bool skipSubtree);
    int fromIncluded();
    bool atInclude() const;
    void include();
    std::string includedPath(const std::string& href);
    const XmlReader& current() const;
    int line() const;
    static void onLibraryError(void* context, LibraryError error);
    void fail(const std::string& message);

    std::string url_;
    std::vector<char> owned_; // an included document's bytes
    const char* data_;
    int size_;
    int position_ = 0;

public:
    // Owned.  Public: the element readers ask it directly for node details.
    xmlTextReaderPtr reader = nullptr;

private:
    std::string folder_;
    std::string realPath_;
    std::string error_;
    bool failed_ = false;

    XmlReader* parent_ = nullptr;
    Expansion ownExpansion_;
    Expansion* expansion_; // the top-level document's
    std::unique_ptr<XmlReader> included_;
    std::string includedText_;
    bool showingText_ = false;
    bool skipIncludeContent_ = false;
    int includeDepth_ = 0;
    int includeLine_ = 0;
};

// Name of a text-reader node type for the logs: 0 "NONE" .. 17 "XML_DECLARATION",
// "unknown" for any other number.
const char* xmlNodeTypeName(int type);

} // namespace hm::util::xml

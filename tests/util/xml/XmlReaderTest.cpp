/*
 * Checks XmlReader, which hands out the nodes of a document in memory one read() at a time and
 * follows its XIncludes on the way, and the entity loader beside it. walk() reads a document to
 * its end and keeps the nodes, the last result and the error, and most tests compare those. Tests
 * with includes use a fixture that puts real files on disk, because the document's address decides
 * which folder its includes may come from. The refusals cover DTDs, paths that leave the folder,
 * files of the wrong kind, and documents or includes that grow past a bound.
 */
#include "util/xml/EntityLoader.h"
#include "util/xml/XmlReader.h"
#include "util/xml/readRegularFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using hm::util::xml::XmlReader;

namespace {

struct Seen {
    int type;
    int depth;
    std::string name;
    std::string value;
};

// The outcome of reading one document. Nodes seen before a failure are kept, so a test can check
// that refused content never came out.
struct Walk {
    std::vector<Seen> nodes;
    // The read() result that ended the walk: 0 at a regular end, -1 after an error.
    int last = 0;
    std::string error;

    bool sawName(const std::string& name) const
    {
        for (const auto& n : nodes)
            if (n.name == name)
                return true;
        return false;
    }
    bool sawValueContaining(const std::string& text) const
    {
        for (const auto& n : nodes)
            if (n.value.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// The url need not name an existing file, since the text comes from memory; it starts the error
// messages and is the base for includes. Whitespace between elements is left out, so expected
// lists do not depend on layout.
Walk walk(const std::string& url, const std::string& text)
{
    XmlReader r(url, text.data(), static_cast<int>(text.size()));
    Walk w;
    while ((w.last = r.read()) == 1)
        if (r.nodeType() != XML_READER_TYPE_SIGNIFICANT_WHITESPACE)
            w.nodes.push_back({r.nodeType(), r.depth(), r.name(), r.value()});
    // Taken after the last read, while the reader still exists; the Walk holds copies and outlives
    // it.
    w.error = r.error();
    return w;
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch tree: <root>/outside.xml beside <root>/stylets/, the including file's folder.
class XmlReaderFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "hm-xml-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so pattern is the real path
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root / "stylets";
        fs::create_directories(folder / "sub");
        // The name "secret" appears in no other file of these tests, so seeing it means that an
        // include got out of the folder.
        writeFile(root / "outside.xml", "<secret>outside</secret>");
    }
    void TearDown() override { fs::remove_all(root); }

    // main.xml in the stylets folder with one include of href.
    Walk readIncluding(const std::string& href, const std::string& extra = "")
    {
        // Both href and extra go into the markup unescaped. That lets extra add attributes, or
        // even close the tag and open another element, which the closing "/>" then ends.
        const std::string main = "<stylets xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                                 "<xi:include href=\"" + href + "\"" + extra + "/></stylets>";
        writeFile(folder / "main.xml", main);
        // The file on disk and the text in memory are the same, and the path passed on places the
        // document in a folder that exists.
        return walk((folder / "main.xml").string(), main);
    }

    fs::path root;
    fs::path folder;
};

} // namespace

TEST(XmlReader, ReadsElementsAttributesAndTextInOrder)
{
    const std::string doc = "<?xml version=\"1.0\"?>\n"
                            "<stylets version=\"2\"><stylet id=\"warm\" label=\"Warm &amp; soft\">hello"
                            "<!--note--><![CDATA[<raw>]]><empty x=\"1\"/></stylet></stylets>";
    XmlReader r("doc.xml", doc.data(), static_cast<int>(doc.size()));
    ASSERT_NE(r.reader, nullptr);

    struct Want {
        int type;
        int depth;
        const char* name;
        const char* value;
    };
    // The numbers are libxml2's node types: 1 element, 3 text, 4 CDATA, 8 comment, 15 end of
    // element. The XML declaration gives no node, and the empty element has no end entry, so code
    // waiting for one must ask isEmptyElement().
    const Want want[] = {
        {1, 0, "stylets", ""},       {1, 1, "stylet", ""},   {3, 2, "#text", "hello"},
        {8, 2, "#comment", "note"},  {4, 2, "#cdata-section", "<raw>"},
        {1, 2, "empty", ""},         {15, 1, "stylet", ""},  {15, 0, "stylets", ""},
    };
    for (const Want& w : want) {
        ASSERT_EQ(r.read(), 1) << r.error();
        EXPECT_EQ(r.nodeType(), w.type) << w.name;
        EXPECT_EQ(r.depth(), w.depth) << w.name;
        EXPECT_EQ(r.name(), w.name);
        EXPECT_EQ(r.value(), w.value);
        if (r.name() == "stylets" && w.type == 1) {
            EXPECT_EQ(r.getAttribute("version"), "2");
        }
        if (r.name() == "stylet" && w.type == 1) {
            EXPECT_EQ(r.getAttribute("id"), "warm");
            EXPECT_EQ(r.getAttribute("label"), "Warm & soft");
            // A missing attribute reads as an empty string and so cannot be told from an empty
            // one.
            EXPECT_EQ(r.getAttribute("missing"), "");
            EXPECT_FALSE(r.isEmptyElement());
        }
        if (r.name() == "empty") {
            EXPECT_TRUE(r.isEmptyElement());
            EXPECT_EQ(r.getAttribute("x"), "1");
        }
    }
    EXPECT_EQ(r.read(), 0);
    // After the end there is no current node, and the accessors answer with empty strings.
    EXPECT_EQ(r.name(), "");
    EXPECT_EQ(r.value(), "");
    EXPECT_EQ(r.error(), "");
}

TEST(XmlReader, PullsADocumentLargerThanTheLibrarysChunksWhole)
{
    std::string doc = "<list>";
    for (int i = 0; i < 5000; ++i)
        doc += "<item n=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</item>";
    doc += "</list>";
    const Walk w = walk("big.xml", doc);
    EXPECT_EQ(w.last, 0) << w.error;
    int items = 0;
    for (const Seen& n : w.nodes)
        if (n.type == XML_READER_TYPE_TEXT) {
            // The counter checks the order too. A text split where one chunk ends and the next
            // begins would give a shorter value and fail here.
            EXPECT_EQ(n.value, "text " + std::to_string(items++));
        }
    EXPECT_EQ(items, 5000);
}

TEST(XmlReader, NamesNodeTypes)
{
    // Besides known types, the list takes the first number above the range and a negative one;
    // both must give a name rather than read outside a table.
    const std::pair<int, const char*> cases[] = {
        {0, "NONE"},   {1, "ELEMENT"},          {3, "TEXT"},         {5, "ENTITY_REFERENCE"},
        {14, "SIGNIFICANT_WHITESPACE"},         {15, "END_ELEMENT"}, {17, "XML_DECLARATION"},
        {18, "unknown"}, {-1, "unknown"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_STREQ(hm::util::xml::xmlNodeTypeName(type), name) << type;
}

TEST(XmlReader, BrokenDocumentFailsWithPosition)
{
    struct Case {
        const char* doc;
        const char* where;
    };
    const Case cases[] = {
        {"<a>\n  <b></a>", "broken.xml:2:"},
        {"<a x=\"1\" x=\"2\"/>", "broken.xml:1:"},
        {"", "broken.xml"},
        {"<a>&undefined;</a>", "broken.xml:1:"},
    };
    for (const Case& c : cases) {
        const std::string doc = c.doc;
        XmlReader r("broken.xml", doc.data(), static_cast<int>(doc.size()));
        int result;
        while ((result = r.read()) == 1) {
        }
        EXPECT_EQ(result, -1) << c.doc;
        // rfind with position 0 succeeds just when the error starts with the expected text. The
        // empty document is expected to name the file without asking for a line.
        EXPECT_EQ(r.error().rfind(c.where, 0), 0u) << c.doc << " -> " << r.error();
        // Asks for a real message after the position, not the position alone.
        EXPECT_GT(r.error().size(), std::string(c.where).size() + 3) << r.error();
        EXPECT_EQ(r.read(), -1) << "an error is final";
    }
}

// A document past one of the library's limits says which, not which option to set.
TEST(XmlReader, ADocumentPastALimitSaysWhichLimit)
{
    // Each document goes past its limit, by a single character or byte in the cases for names,
    // texts and attributes. The depth case opens 300 elements and closes none, so the limit must
    // be met before the missing end tags matter.
    const struct Case {
        const char* name;
        std::string doc;
        std::string says;
    } cases[] = {
        {"depth", [] {
             std::string doc;
             for (int i = 0; i < 300; ++i)
                 doc += "<a>";
             return doc;
         }(),
         "more than the XML reader takes: its elements nest deeper than 256 levels"},
        {"name", "<" + std::string(50001, 'n') + "/>",
         "more than the XML reader takes: a name is longer than 50000 characters"},
        {"text", "<a>" + std::string(10000001, 't') + "</a>",
         "more than the XML reader takes: a text is longer than 10000000 bytes"},
        {"attribute", "<a v=\"" + std::string(10000001, 'v') + "\"/>",
         "more than the XML reader takes: an attribute value is longer than 10000000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlReader r("big.xml", c.doc.data(), static_cast<int>(c.doc.size()));
        while (r.read() == 1) {
        }
        EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
        // The library's own message would name this option, which is of no use to someone who just
        // has a document.
        EXPECT_EQ(r.error().find("XML_PARSE_HUGE"), std::string::npos) << r.error();
    }
}

TEST(XmlReader, NoBufferReadsAsABrokenDocument)
{
    // The length of 10 does not match the null pointer, so the constructor must not trust it.
    XmlReader r("none.xml", nullptr, 10);
    EXPECT_EQ(r.read(), -1);
    EXPECT_NE(r.error(), "");
    EXPECT_EQ(r.name(), "");
    EXPECT_EQ(r.getAttribute("x"), "");
}

TEST(XmlReader, ExternalEntitiesAndDtdsAreNeverFetched)
{
    // An internal subset is refused before the library parses it.
    const char* docs[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><r/>",
        "<?xml version=\"1.0\"?>\n<!-- [ -->\n<!DOCTYPE r SYSTEM 'a>b' [<!ENTITY x \"1\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>",
    };
    for (const char* doc : docs) {
        const Walk w = walk("entity.xml", doc);
        EXPECT_EQ(w.last, -1) << doc;
        EXPECT_FALSE(w.sawValueContaining("root:")) << doc;
        // Not even the root element may come out: the document is refused as a whole before its
        // first node.
        EXPECT_FALSE(w.sawName("r")) << doc;
        EXPECT_NE(w.error.find("a DTD with an internal subset is not allowed"), std::string::npos) << w.error;
    }
    EXPECT_EQ(walk("entity.xml", docs[2]).error.rfind("entity.xml:3: ", 0), 0u);

    // An external subset is named, never loaded; an entity it might declare is an error.
    const Walk external = walk("entity.xml", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r a=\"[\"/>");
    // The bracket in the attribute value comes after the DOCTYPE and must not be taken for the
    // start of an internal subset.
    EXPECT_EQ(external.last, 0) << external.error;
    EXPECT_TRUE(external.sawName("r"));
    const Walk undeclared = walk("entity.xml", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r>1&x;</r>");
    // With the external subset left unread, x has no definition, and the reference fails instead
    // of vanishing from the text.
    EXPECT_EQ(undeclared.last, -1);
    EXPECT_NE(undeclared.error.find("Entity 'x' not defined"), std::string::npos) << undeclared.error;
}

TEST(XmlReader, ADtdOfManyEntitiesIsRefusedUnparsed)
{
    std::string doc = "<!DOCTYPE r [";
    for (int i = 0; i < 200000; ++i)
        doc += "<!ENTITY e" + std::to_string(i) + " \"v\">";
    doc += "]><r>&e1;</r>";
    const Walk w = walk("many.xml", doc);
    EXPECT_EQ(w.last, -1);
    // The exact message shows that the refusal came from the reader's own check, before 200000
    // declarations were parsed.
    EXPECT_EQ(w.error, "many.xml:1: a DTD with an internal subset is not allowed");
}

TEST(XmlReader, LoaderRefusesWhatIsNoLocalFile)
{
    using hm::util::xml::entityLoader;
    // The list mixes malformed addresses, remote ones, a file URL with a foreign host, the empty
    // string and null. A null result means refused, and the loader must cope with null for its
    // other two arguments as well.
    const char* urls[] = {"http://[bad", "a b", "file://[x/", "http://127.0.0.1:9/x.xml", "ftp://host/x.xml", "file://otherhost/etc/passwd",
                          "", nullptr};
    for (const char* url : urls)
        EXPECT_EQ(entityLoader(url, nullptr, nullptr), nullptr) << (url ? url : "(null)");
}

TEST_F(XmlReaderFiles, FollowsIncludesInsideTheFolder)
{
    writeFile(folder / "part.xml", "<part>one</part>");
    writeFile(folder / "sub" / "deep.xml", "<deep>two</deep>");
    const std::string main = "<stylets xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                             "<xi:include href=\"part.xml\"/>"
                             "<xi:include href=\"sub/deep.xml\"/>"
                             "<xi:include href=\"file://" + (folder / "part.xml").string() + "\"/>"
                             "<xi:include href=\"part.xml\" parse=\"text\"/>"
                             "</stylets>";
    writeFile(folder / "main.xml", main);
    const Walk w = walk((folder / "main.xml").string(), main);
    EXPECT_EQ(w.last, 0) << w.error;
    EXPECT_EQ(w.error, "");
    std::vector<std::string> texts;
    for (const Seen& n : w.nodes)
        if (n.type == XML_READER_TYPE_TEXT)
            texts.push_back(n.value);
    // Relative, nested and absolute file addresses inside the folder all work. With parse="text"
    // the markup of part.xml arrives as one plain text instead of as elements.
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "one", "<part>one</part>"}));
    EXPECT_FALSE(w.sawName("xi:include"));
}

TEST_F(XmlReaderFiles, RefusesIncludesLeavingTheFolder)
{
    fs::create_symlink(root / "outside.xml", folder / "link.xml");
    // A link to a folder makes sub/up/outside.xml look like an inner path, so the check has to
    // judge where a path really leads, not how it is spelled.
    fs::create_directory_symlink(root, folder / "sub" / "up");
    struct Case {
        std::string href;
        const char* because;
    };
    // The two forms with .. differ in that the second first goes down into an existing folder. The
    // last case is inside the folder but absent, and its error just has to name the file.
    const Case cases[] = {
        {"../outside.xml", "outside the folder"},
        {"sub/../../outside.xml", "outside the folder"},
        {"link.xml", "outside the folder"},
        {"sub/up/outside.xml", "outside the folder"},
        {(root / "outside.xml").string(), "outside the folder"},
        {"file://" + (root / "outside.xml").string(), "outside the folder"},
        {"http://127.0.0.1:9/x.xml", "not a local file"},
        {"missing.xml", "missing.xml"},
    };
    for (const Case& c : cases) {
        const Walk w = readIncluding(c.href);
        EXPECT_EQ(w.last, -1) << c.href;
        EXPECT_NE(w.error.find(c.because), std::string::npos) << c.href << " -> " << w.error;
        EXPECT_FALSE(w.sawName("secret")) << c.href;
    }
}

TEST_F(XmlReaderFiles, TheExternalDtdOfAnIncludedFileIsNotLoaded)
{
    writeFile(folder / "part.xml", "<!DOCTYPE part SYSTEM \"file:///etc/passwd\"><part>one</part>");
    const Walk w = readIncluding("part.xml");
    EXPECT_EQ(w.last, 0) << w.error;
    EXPECT_TRUE(w.sawValueContaining("one"));
    // "root:" would come from the system's password file, had the DTD been fetched.
    EXPECT_FALSE(w.sawValueContaining("root:"));

    writeFile(folder / "part.xml", "<!DOCTYPE part [<!ENTITY x \"1\">]><part>&x;</part>");
    const Walk subset = readIncluding("part.xml");
    EXPECT_EQ(subset.last, -1);
    // The error names the included file, not main.xml. The path is compared in canonical form, as
    // the temporary folder may itself be reached through a link.
    EXPECT_EQ(subset.error, fs::canonical(folder / "part.xml").string() +
                                ":1: a DTD with an internal subset is not allowed");
}

TEST_F(XmlReaderFiles, IncludedNodesTakeTheIncludesPlace)
{
    writeFile(folder / "part.xml", "<!-- c --><part n=\"1\"><in/></part>");
    // This extra text gives the include a fallback and puts an element named after behind it. The
    // fallback must stay unused because the include succeeds.
    const Walk w = readIncluding("part.xml", "><xi:fallback><fallen/></xi:fallback></xi:include><after");
    EXPECT_EQ(w.last, 0) << w.error;
    std::vector<std::string> seen;
    for (const Seen& n : w.nodes)
        seen.push_back(std::to_string(n.type) + " " + std::to_string(n.depth) + " " + n.name);
    // Each entry is type, depth and name. The included nodes start at depth 1, where the include
    // stood, and its leading comment comes along; the element after them is back at depth 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"1 0 stylets", "8 1 #comment", "1 1 part", "1 2 in", "15 1 part",
                                              "1 1 after", "15 0 stylets"}));
}

// Files each including the one before ten times: a million-fold expansion.
TEST_F(XmlReaderFiles, IncludesThatMultiplyAreRefusedAtTheBound)
{
    writeFile(folder / "f0.xml", "<leaf>" + std::string(2600, 'x') + "</leaf>");
    // Files f1 to f7 each include the one before ten times, so f7.xml would expand to 10 to the
    // power of 7 copies of f0.xml with 2600 characters each. The bound must stop this while the
    // document is being read.
    for (int i = 1; i < 8; ++i) {
        std::string text = "<f" + std::to_string(i) + " xmlns:xi=\"http://www.w3.org/2001/XInclude\">";
        for (int k = 0; k < 10; ++k)
            text += "<xi:include href=\"f" + std::to_string(i - 1) + ".xml\"/>";
        writeFile(folder / ("f" + std::to_string(i) + ".xml"), text + "</f" + std::to_string(i) + ">");
    }
    const Walk w = readIncluding("f7.xml");
    EXPECT_EQ(w.last, -1);
    EXPECT_NE(w.error.find("expand past " + std::to_string(XmlReader::kMaxIncludes) + " includes"),
              std::string::npos)
        << w.error;
    // The message starts with one of the f files, the place where the bound was passed, and not
    // with main.xml.
    EXPECT_EQ(w.error.rfind(fs::canonical(folder).string() + "/f", 0), 0u) << w.error;
}

TEST_F(XmlReaderFiles, IncludesAreBoundedInBytesAndDepth)
{
    // big.xml includes more.xml, which alone would fit (never read: a sparse file).
    writeFile(folder / "big.xml", "<big xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"more.xml\"/>"
                                  "</big>");
    writeFile(folder / "more.xml", "");
    // Leaves room for 16 bytes under the limit. big.xml alone is longer than that, so the sum goes
    // over although neither file does.
    fs::resize_file(folder / "more.xml", hm::util::xml::kMaxDocumentBytes - 16);
    const Walk bytes = readIncluding("big.xml");
    EXPECT_EQ(bytes.last, -1);
    EXPECT_NE(bytes.error.find("expand past 64 MiB at " + fs::canonical(folder / "more.xml").string()),
              std::string::npos)
        << bytes.error;
    // The position is that of the include in big.xml, while the message itself names more.xml as
    // the file that did not fit.
    EXPECT_EQ(bytes.error.rfind(fs::canonical(folder / "big.xml").string() + ":1: ", 0), 0u) << bytes.error;

    // A chain from d0.xml to d19.xml, the last pointing to a file that does not exist. The depth
    // limit must strike before that, or the error would be about the missing file.
    for (int i = 0; i < 20; ++i)
        writeFile(folder / ("d" + std::to_string(i) + ".xml"),
                  "<d xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"d" + std::to_string(i + 1) +
                      ".xml\"/></d>");
    const Walk deep = readIncluding("d0.xml");
    EXPECT_EQ(deep.last, -1);
    EXPECT_NE(deep.error.find("includes nest deeper than"), std::string::npos) << deep.error;
}

TEST_F(XmlReaderFiles, RefusesIncludesThatAreNoPlainFileOfTheFolder)
{
    // A gzip file is taken as it is, never inflated.
    {
        gzFile gz = gzopen((folder / "packed.xml").c_str(), "wb9");
        ASSERT_NE(gz, nullptr);
        // Over a megabyte of x shrinks to a small packed file. Were it inflated, the x's would
        // show up in a node, which the check at the end of the loop looks for.
        const std::string body = "<a>" + std::string(1 << 20, 'x') + "</a>";
        gzwrite(gz, body.data(), static_cast<unsigned>(body.size()));
        gzclose(gz);
    }
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so the
    // reader has to refuse it without waiting.
    ASSERT_EQ(::mkfifo((folder / "pipe.xml").c_str(), 0600), 0);
    writeFile(folder / "self.xml",
              "<s xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"loop.xml\"/></s>");
    writeFile(folder / "loop.xml",
              "<l xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"self.xml\"/></l>");
    writeFile(folder / "part.xml", "<part/>");
    const std::string packed = fs::canonical(folder / "packed.xml").string();
    struct Case {
        std::string href;
        std::string extra;
        std::string because;
    };
    // self.xml and loop.xml include each other, which must be reported as a cycle. The packed file
    // fails in two ways: as XML it breaks on its first line, as text it is not UTF-8.
    const Case cases[] = {
        {"packed.xml", "", packed + ":1:"},
        {"packed.xml", " parse=\"text\"", packed + " is no UTF-8 text"},
        {"pipe.xml", "", "not a regular file"},
        {"pipe.xml", " parse=\"text\"", "not a regular file"},
        {"self.xml", "", "inside itself"},
        {"part.xml", " xpointer=\"xpointer(/part)\"", "xpointer is not supported"},
        {"part.xml#x", "", "parts of documents"},
        {"part.xml", " parse=\"html\"", "neither xml nor text"},
        {"part.xml", " parse=\"text\" encoding=\"ISO-8859-1\"", "only UTF-8"},
        {"", "", "include without href"},
    };
    for (const Case& c : cases) {
        const Walk w = readIncluding(c.href, c.extra);
        EXPECT_EQ(w.last, -1) << c.href << c.extra;
        EXPECT_NE(w.error.find(c.because), std::string::npos) << c.href << c.extra << " -> " << w.error;
        EXPECT_FALSE(w.sawValueContaining("xxxx")) << c.href;
    }
}

TEST_F(XmlReaderFiles, AnUnbuildableIncludeAddressIsAnError)
{
    const Walk w = readIncluding("http://[::1");
    EXPECT_EQ(w.last, -1);
    // No wording is fixed for an address with an unclosed bracket; what counts is that the failure
    // leaves a message and is not passed over.
    EXPECT_NE(w.error, "");
}

TEST_F(XmlReaderFiles, ADocumentWithoutAFolderIncludesNothing)
{
    writeFile(folder / "part.xml", "<part>one</part>");
    const std::string main = "<s xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" +
                             (folder / "part.xml").string() + "\"/></s>";
    // The include names an existing file by its full path. It is still refused, because the
    // document's own folder does not exist and so nothing can lie inside it.
    const Walk w = walk((root / "no-such-folder" / "main.xml").string(), main);
    EXPECT_EQ(w.last, -1);
    EXPECT_FALSE(w.sawName("part"));
}

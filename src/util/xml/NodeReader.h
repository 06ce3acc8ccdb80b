#pragma once
// The child-reading loop of an element class X, mixed in as NodeReader<X, N> where N is
// the Node base whose children receive the elements read:
//
//   class BlurNode : public PlumbedNode, public util::xml::NodeReader<BlurNode> {
//   public:
//       BlurNode() { initFactories([](NodeFactoryTable& t) { t["radius"] = makeNode<NumNode>; }); }
//       int read(util::xml::XmlReader& r) { ...attributes...; return readNode(r); }
//   };
//
// Each class's table is built once per process by the first object constructed (thread
// safe) and lives until the program ends; after that the table is only read.  Reading
// a file runs entirely on the calling thread.

#include "util/Assert.h"
#include "util/xml/NodeFactory.h"
#include "util/xml/XmlReader.h"

#include <mutex>
#include <string>

namespace hm::util::xml {

// "readNode " depth, type name, type number, name, empty flag and value, at the XML
// facility's Ridiculous level; significant whitespace is not logged.
void logReadNode(const XmlReader& reader);

// Appends the text of every text node inside the element whose start tag is the
// reader's current node (CDATA, whitespace and comments add nothing) and returns 1 at
// its end tag; an empty element leaves out unchanged.  When the input ends or fails
// first, returns that read's result.
int readElementText(XmlReader& reader, std::string& out);
// As readElementText, for text that must be written plainly (a number): a CDATA
// section or an entity reference inside the element raises std::runtime_error
// "<file>:<line>: <name> holds ..." with the element's start line, rather than
// leaving its text silently short.
int readPlainText(XmlReader& reader, std::string& out);

template <class X, class N = Node>
class NodeReader {
public:
    // X's child table; null until the first X is constructed.
    static inline NodeFactoryTable* factories = nullptr;

protected:
    // Called by every X constructor first: fills X's table once per process.
    template <class Init>
    static void initFactories(Init&& init)
    {
        std::call_once(factoriesOnce_, [&] {
            auto* table = new NodeFactoryTable; // lives as long as the process
            init(*table);
            factories = table;
        });
    }

    // Reads the children of the element whose start tag is the reader's current node,
    // appending one node per child element found in the table (an element of another
    // name is passed over; its own children are still offered to the table).  Returns
    // the last read's result: 1 at the element's end tag, 0 at the end of the input,
    // -1 on an error.
    int readNode(XmlReader& reader)
    {
        HM_ASSERT(factories);
        if (reader.isEmptyElement())
            return 1;
        const int depth = reader.depth();
        for (;;) {
            const int result = reader.read();
            if (result != 1)
                return result;
            offer(reader);
            if (reader.nodeType() == XML_READER_TYPE_END_ELEMENT && reader.depth() == depth)
                return 1;
        }
    }

    // One step at the top of a document: reads one node and, when it is an element in
    // the table, builds and appends it.  Returns that read's result.
    int readOneNode(XmlReader& reader)
    {
        HM_ASSERT(factories);
        const int result = reader.read();
        if (result == 1)
            offer(reader);
        return result;
    }

private:
    void offer(XmlReader& reader)
    {
        logReadNode(reader);
        if (reader.nodeType() != XML_READER_TYPE_ELEMENT)
            return;
        const auto i = factories->find(reader.name());
        if (i == factories->end())
            return;
        // A factory that yields nothing raises boost's bad_pointer here.
        static_cast<N&>(static_cast<X&>(*this)).children.push_back(i->second(reader).release());
    }

    static inline std::once_flag factoriesOnce_;
};

} // namespace hm::util::xml

/*
 * Checks how NodeReader builds a tree of Node children from XML through a factory table for each
 * class, and how Node copies, searches and prints such a tree. A Doc feeds text to an XmlReader, a
 * Group reads from it and makes children by tag name, and describe() flattens the result into one
 * string to compare. Text and Leaf are the ends of the tree, while Orphan and Slicer each break
 * one rule that the base classes enforce. The reader must stand on an element before that
 * element's read() is called, which is why the tests step it once first.
 */
#include "util/xml/NodeReader.h"

#include <gtest/gtest.h>

#include <boost/ptr_container/exception.hpp>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace hm::util::xml;

namespace {

// Text element under any tag.
class Text : public Node {
public:
    std::string elementName() const override { return tag; }
    std::unique_ptr<Node> clone() const override { return std::make_unique<Text>(*this); }
    int read(XmlReader& r)
    {
        // Taken first, while the reader still stands on the start tag whose name is wanted.
        tag = r.name();
        return readElementText(r, text);
    }
    std::string tag;
    std::string text;
};

// Empty element with one attribute.
class Leaf : public Node {
public:
    std::string elementName() const override { return "leaf"; }
    std::unique_ptr<Node> clone() const override { return std::make_unique<Leaf>(*this); }
    void printAttributes(std::ostream& os) const override { os << " id=\"" << id << "\""; }
    bool isEmpty() const override { return true; }
    // The attribute is all there is to read, so the reader is not moved; 1 reports success as the
    // other read() methods do.
    int read(XmlReader& r)
    {
        id = r.getAttribute("id");
        return 1;
    }
    std::string id;
};

// Counts how often Group's table is filled. It is atomic because the race test constructs Groups
// on several threads.
std::atomic<int> groupTables{0};

// Container of groups, texts and leaves; "null" has a factory that yields nothing.
class Group : public Node, public NodeReader<Group> {
public:
    Group()
    {
        // Each construction calls this, but the function passed in is expected to run once per
        // process; the counter in it lets a test prove that.
        initFactories([](NodeFactoryTable& t) {
            ++groupTables;
            t["group"] = makeNode<Group>;
            t["text"] = makeNode<Text>;
            t["leaf"] = makeNode<Leaf>;
            t["null"] = [](XmlReader&) { return std::unique_ptr<Node>(); };
        });
    }
    std::string elementName() const override { return "group"; }
    std::unique_ptr<Node> clone() const override { return std::make_unique<Group>(*this); }
    int read(XmlReader& r) { return readNode(r); }
    int readTop(XmlReader& r) { return readOneNode(r); }
};

// Never creates its table.
class Orphan : public Node, public NodeReader<Orphan> {
public:
    std::string elementName() const override { return "orphan"; }
    std::unique_ptr<Node> clone() const override { return std::make_unique<Orphan>(*this); }
    // No constructor calls initFactories, so this read finds no table and must end in the
    // assertion.
    int read(XmlReader& r) { return readNode(r); }
};

// Clones into the wrong class.
class Slicer : public Node {
public:
    std::string elementName() const override { return "slicer"; }
    std::unique_ptr<Node> clone() const override { return std::make_unique<Leaf>(); }
};

// The reader is constructed from the buffer of text, and members are initialised in order of
// declaration, so text must stay declared before reader.
struct Doc {
    explicit Doc(std::string t) : text(std::move(t)), reader("test.xml", text.data(), static_cast<int>(text.size())) {}
    std::string text;
    XmlReader reader;
};

// Reads the document's root element as a Group.
std::unique_ptr<Group> readGroup(const std::string& text, int* result = nullptr)
{
    // The Doc ends with this function, and the returned tree lives on without it. The value stored
    // in result is that of the Group's own read, 1 at its end tag or -1 on failure.
    Doc d(text);
    EXPECT_EQ(d.reader.read(), 1);
    auto g = std::make_unique<Group>();
    const int rv = g->read(d.reader);
    if (result)
        *result = rv;
    return g;
}

// Writes a tree as nested text, for example group(text=t leaf#1). The last child is recognised by
// its address, so no blank is left before the closing bracket.
std::string describe(const Node& n)
{
    std::string s = n.elementName();
    if (auto* t = dynamic_cast<const Text*>(&n))
        s += "=" + t->text;
    if (auto* l = dynamic_cast<const Leaf*>(&n))
        s += "#" + l->id;
    if (!n.children.empty()) {
        s += "(";
        for (const Node& c : n.children)
            s += describe(c) + (&c == &n.children.back() ? "" : " ");
        s += ")";
    }
    return s;
}

} // namespace

TEST(NodeReader, BuildsKnownChildrenInDocumentOrder)
{
    int result = 0;
    auto g = readGroup("<group>\n"
                       "  <text>a<b>x</b><![CDATA[cd]]><!--c-->c</text>\n"
                       "  <unknown><text>in</text><leaf id=\"2\"/></unknown>\n"
                       "  <leaf id=\"1\"/><unknown/><text>direct</text>\n"
                       "  <Group><text>case</text></Group>\n"
                       "  <group/><text>after empty</text>\n"
                       "  <group><group><leaf id=\"3\"/></group></group>\n"
                       "</group>",
                       &result);
    EXPECT_EQ(result, 1);
    // The expected text shows the rules: an unknown element yields no node, but its known children
    // join the enclosing group; tags are case-sensitive, so Group counts as unknown; text=axc
    // takes in the nested x but neither the CDATA nor the comment.
    EXPECT_EQ(describe(*g), "group(text=axc text=in leaf#2 leaf#1 text=direct text=case group "
                            "text=after empty group(group(leaf#3)))");
}

TEST(NodeReader, ReadOneNodeBuildsTopLevelElements)
{
    Doc d("<!--top--><file><group><leaf id=\"a\"/></group><text>t</text></file>");
    Group root;
    int steps = 0;
    // One step need not build one node, so the loop runs until the result is no longer 1 and the
    // test only asks for more than zero steps. The unknown file element is passed through, so its
    // children end up directly in root.
    while (root.readTop(d.reader) == 1)
        ++steps;
    EXPECT_GT(steps, 0);
    EXPECT_EQ(d.reader.error(), "");
    EXPECT_EQ(describe(root), "group(group(leaf#a) text=t)");
}

TEST(NodeReader, ReportsTheEndOrFailureOfTheInput)
{
    // Starts at 1 so that the expected -1 can only come from the read, which meets the end of
    // input with two groups open.
    int result = 1;
    readGroup("<group><text>unfinished</text><group>", &result);
    EXPECT_EQ(result, -1);

    Doc d("<group><text>t</text></group>");
    d.reader.read();
    Group g;
    EXPECT_EQ(g.read(d.reader), 1);
    // The Group stopped at its own end tag, so the next step reaches the regular end of the
    // document.
    EXPECT_EQ(d.reader.read(), 0);
}

TEST(NodeReader, FactoryYieldingNothingIsAnError)
{
    Doc d("<group><null/></group>");
    d.reader.read();
    Group g;
    // The exception is the Boost pointer container's own, thrown when a null pointer is to be
    // inserted.
    EXPECT_THROW(g.read(d.reader), boost::bad_pointer);
}

TEST(NodeReader, ClassWithoutTableFailsItsAssertion)
{
    Doc d("<orphan><x/></orphan>");
    d.reader.read();
    Orphan o;
    try {
        o.read(d.reader);
        FAIL() << "no assertion";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("factories"), std::string::npos) << e.what();
    }
}

TEST(NodeReader, TableIsBuiltOnceWhenFirstObjectsRaceEachOther)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { Group g; });
    for (auto& t : threads)
        t.join();
    Group g;
    // Groups from earlier tests in the same process count as well, so the value is 1 whether this
    // test runs alone or after the others.
    EXPECT_EQ(groupTables.load(), 1);
    ASSERT_NE(Group::factories, nullptr);
    EXPECT_EQ(Group::factories->count("leaf"), 1u);
}

TEST(Node, CopiesDeeplyAndFindsNodesInPreOrder)
{
    auto g = readGroup("<group><leaf id=\"1\"/><group><leaf id=\"2\"/><text>t</text></group><leaf id=\"3\"/></group>");
    Group copy(*g);
    // Emptying the original first shows that the copy owns nodes of its own.
    g->children.clear();
    EXPECT_EQ(describe(copy), "group(leaf#1 group(leaf#2 text=t) leaf#3)");

    std::string ids;
    for (const Node* n : copy.nodesNamed("leaf"))
        ids += static_cast<const Leaf*>(n)->id;
    EXPECT_EQ(ids, "123");
    const auto groups = std::as_const(copy).nodesNamed("group");
    // The search includes the node it starts from, in first place, so one nested group gives two
    // results.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], &copy);

    const Leaf fallback;
    EXPECT_EQ(copy.firstNamedAs<Leaf>("leaf", fallback).id, "1");
    // With no match the very fallback object is returned by reference. A node with the right name
    // but another class throws instead.
    EXPECT_EQ(&copy.firstNamedAs<Leaf>("nothing", fallback), &fallback);
    EXPECT_THROW(copy.firstNamedAs<Leaf>("text", fallback), std::bad_cast);
}

TEST(Node, PrintsOpenAndCloseTags)
{
    Leaf leaf;
    leaf.id = "x";
    Group group;
    std::ostringstream os;
    leaf.printOpen(os, "  ");
    leaf.printClose(os, "  ");
    group.printOpen(os, "") << "|";
    group.printClose(os, "");
    // An empty element is finished by printOpen, and its printClose adds nothing. The bar shows
    // where the children of a group would be printed.
    EXPECT_EQ(os.str(), "  <leaf id=\"x\"/>\n<group>\n|</group>\n");
}

TEST(NodeDeathTest, CloneOfAnotherClassIsFatal)
{
    Group g;
    g.children.push_back(new Slicer);
    // The copy runs in a child process, which must die with this text on its error output: the
    // clone of a Slicer is a Leaf.
    EXPECT_DEATH({ Group copy(g); }, "ASSERT at");
}

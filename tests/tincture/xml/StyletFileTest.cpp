/*
 * Follows a stylet file from text on disk to an executable graph, and pins down what happens when
 * the file or its graph is wrong. Reading keeps the stylets met before a failure and stores the
 * reason in readFailure(), while a file that cannot be opened or parsed throws. Faults in how
 * elements are connected come out later, when buildGraph() is called on a blueprint. Other tests
 * cover stylet listing and lookup, numbers under a comma locale, binding of parameters to knobs,
 * the lifetime of a blueprint and the writing back of the document tree.
 */
#include "CommaLocale.h"
#include "MessageOf.h"
#include "tincture/AvailableBlueprints.h"
#include "tincture/NumberVal.h"
#include "tincture/XmlBlueprintFactory.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/ToDepth.h"
#include "tincture/stylet/StyletFixtures.h"
#include "tincture/xml/CopyNode.h"
#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/NumNode.h"
#include "tincture/xml/StyletDocument.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace hm {
namespace {

using test::copyChain;
using test::numberKnob;
using test::stylet;
using test::styletFile;

class StyletFileTest : public ::testing::Test {
protected:
    // Each call writes to the same path, f.stylet, which the expected messages rely on. A failure
    // part way through the file does not throw here; the caller has to look at readFailure().
    boost::shared_ptr<XmlBlueprintFactory> read(const std::string& text)
    {
        test::writeText(folder.path("f.stylet"), text);
        auto factory = boost::make_shared<XmlBlueprintFactory>();
        factory->addFile(folder.path("f.stylet"));
        return factory;
    }
    static std::vector<BlueprintEntry> entries(XmlBlueprintFactory& f)
    {
        AvailableBlueprints list;
        f.availableBlueprints(list);
        return {list.begin(), list.end()};
    }
    // The graph of stylet `id` over a source node named "input".
    static NodeGraphPtr build(XmlBlueprintFactory& f, const std::string& id)
    {
        const BlueprintPtr bp = f.getBlueprint(id);
        // Throws because an ASSERT cannot leave a function that returns a value. An unknown id
        // thus ends the calling test with a message instead of a null dereference.
        if (!bp)
            throw std::runtime_error("no stylet " + id);
        return bp->buildGraph(bp->knobGroups(), makeSourceNamed("input"));
    }

    test::ScratchFolder folder;
};

TEST_F(StyletFileTest, StyletsOfferTheirKnobsAndDisplayNames)
{
    // The four stylets each bend a rule: one repeats a knob id, one has its name outside an info
    // element, one puts its knobs before its info, and the last reuses the id of the first.
    const auto f = read(styletFile({
        stylet("warm", "Warm Glow",
               numberKnob("amount", "Amount", 0, 1, 0, 100, 50) + numberKnob("tint", "Tint", -1, 1, -100, 100, 0) +
                   numberKnob("amount", "Again", 0, 1, 0, 100, 75),
               copyChain()),
        "<stylet id=\"bare\"><name>not info</name><nodes>" + copyChain() + "</nodes></stylet>",
        "<stylet id=\"knobsfirst\"><knobs>" + numberKnob("k", "Label", 0, 1, 0, 1, 0) +
            "</knobs><info><name>Info</name></info></stylet>",
        stylet("warm", "Second warm", "", copyChain()),
    }));
    const auto list = entries(*f);
    // Both stylets called "warm" are listed, although lookup by id reaches only the first.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, "warm");
    EXPECT_EQ(list[0].info.name, "Warm Glow");
    EXPECT_EQ(list[0].info.kind, "stylet");
    // A name that stands directly in the stylet and not in info is not taken as its display name.
    EXPECT_EQ(list[1].info.name, "");
    // With the knobs ahead of the info, the knob's label ends up as the display name and the later
    // "Info" does not replace it.
    EXPECT_EQ(list[2].info.name, "Label");

    const BlueprintPtr warm = f->getBlueprint("warm");
    ASSERT_TRUE(warm);
    EXPECT_EQ(warm->info.name, "Warm Glow");  // the first of an id wins
    // Asking again gives the very same blueprint object and not an equal one.
    EXPECT_EQ(f->getBlueprint("warm"), warm);
    // Ids are case-sensitive. The lookup is made twice to show that a miss stays a miss.
    EXPECT_FALSE(f->getBlueprint("Warm"));
    EXPECT_FALSE(f->getBlueprint("Warm"));

    const KnobGroupVector groups = warm->knobGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "warm");
    // Three knobs were written but two remain, because the second "amount" merges into the first:
    // the place and the label "Amount" come from the first, the value 75 from the second.
    ASSERT_EQ(groups[0].knobs.size(), 2u);
    EXPECT_EQ(groups[0].knobs[0].label, "Amount");
    std::ostringstream s;
    printKnob(s, groups[0].knobs[0]);
    printKnob(s, groups[0].knobs[1]);
    EXPECT_EQ(s.str(), "\"amount\":{0:1,0:100=75}\"tint\":{-1:1,-100:100=0}");

    std::ostringstream p;
    warm->print(p);
    EXPECT_EQ(p.str(), "Blueprint(id=warm, at=\"Warm Glow\" (stylet))");
}

TEST_F(StyletFileTest, NumbersReadTheSameUnderACommaLocale)
{
    // The locale has to be in force before the file is read, since the reading is what is being
    // tested.
    HM_UNDER_COMMA_LOCALE();
    const auto f = read(styletFile({stylet("s", "", numberKnob("k", "K", -0.5, 1.5, 0.25, 99.5, 12.75),
                                           "<in id=\"in\"/><blur id=\"b\" source=\"in\"><radius>2.5</radius></blur>"
                                           "<out source=\"b\"/>")}));
    EXPECT_EQ(f->readFailure(), "");
    const BlueprintPtr bp = f->getBlueprint("s");
    ASSERT_TRUE(bp);
    const auto k = knob_cast<NumberVal>(bp->knobGroups()[0].knobs[0]);
    // Fractions in every field would show a parser that stops at the decimal point: -0.5 would
    // turn into 0 and 12.75 into 12.
    EXPECT_EQ(std::vector<double>({k->min, k->max, k->uiMin, k->uiMax, k->value}),
              std::vector<double>({-0.5, 1.5, 0.25, 99.5, 12.75}));
    // The other direction: a comma is refused as a decimal sign even while the locale writes
    // numbers that way.
    EXPECT_NE(read(styletFile({stylet("c", "", "<number id=\"x\"><range min=\"0,5\" max=\"1\"/></number>", "")}))
                  ->readFailure(),
              "");
}

// The name of the document element does not matter, nor does white space between elements. Stylets
// are taken from the first stylets element, so the one called "ignored" in the second must not be
// listed.
TEST_F(StyletFileTest, AMinifiedFileWithAnyDocumentElementReadsTheSame)
{
    const std::string minified = "<library><stylets><stylet id=\"m\"><info><name>Min</name></info><nodes>" +
                                 copyChain() + "</nodes></stylet></stylets><stylets><stylet id=\"ignored\"/>" +
                                 "</stylets></library>";
    const auto f = read(minified);
    const auto list = entries(*f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].info.name, "Min");
    EXPECT_TRUE(build(*f, "m")->root());
}

TEST_F(StyletFileTest, ACopyChainBuildsWhateverTheOrderOfTheElements)
{
    // The same chain is given in file order and reversed, with the out element first and the in
    // element last. Both must give the same graph, which holds only if sources are resolved after
    // all elements are known.
    const auto f = read(styletFile({
        stylet("chain", "", "", copyChain()),
        stylet("backwards", "", "", "<out source=\"b\"/><copy id=\"b\" source=\"a\"/><copy id=\"a\" source=\"in\"/>"
                                     "<in id=\"in\"/>"),
        stylet("through", "", "", "<in id=\"in\"/><out source=\"in\"/>"),
    }));
    for (const char* id : {"chain", "backwards"}) {
        const NodeGraphPtr g = build(*f, id);
        EXPECT_EQ(g->name(), id);
        // The elements run between the input carried to 16 bits and the output carried back.
        const auto out = boost::dynamic_pointer_cast<ToDepth>(g->root());
        ASSERT_TRUE(out) << id;
        // The depth step reports the id of the element whose result it carries.
        EXPECT_EQ(out->id(), std::string(id) + "/b");
        // The second source is the untouched input, next to the processed picture in source 0.
        EXPECT_EQ(out->source(1)->id(), "input");
        const auto b = boost::dynamic_pointer_cast<const Copy>(out->source(0));
        ASSERT_TRUE(b) << id;
        EXPECT_EQ(b->name, std::string(id) + "/b");
        const auto a = boost::dynamic_pointer_cast<const Copy>(b->source(0));
        ASSERT_TRUE(a) << id;
        EXPECT_EQ(a->name, std::string(id) + "/a");
        const auto deep = boost::dynamic_pointer_cast<const ToDepth>(a->source(0));
        ASSERT_TRUE(deep) << id;
        EXPECT_EQ(deep->source(0)->id(), "input");
    }
    // With no filter between in and out, the root answers to the input's own id.
    EXPECT_EQ(build(*f, "through")->root()->id(), "input");
}

TEST_F(StyletFileTest, BrokenGraphsAreRefusedWithTheStyletElementAndId)
{
    struct Case {
        std::string nodes;
        std::string message;
    };
    // All of these are refused when the graph is built, not when the file is read. An element that
    // the output does not depend on is still checked, as in the row where copy a reads itself
    // while out takes "in". The misspelt blurr is skipped by the reader, so the complaint is about
    // the out element that refers to it.
    const Case cases[] = {
        {"<in id=\"in\"/><copy id=\"a\" source=\"nowhere\"/><out source=\"a\"/>",
         "stylet \"s\": <copy id=\"a\"> source=\"nowhere\" names no element"},
        {"<in id=\"in\"/><copy id=\"a\"/><out source=\"a\"/>", "stylet \"s\": <copy id=\"a\"> has no source"},
        {"<copy id=\"a\" source=\"b\"/><copy id=\"b\" source=\"a\"/><out source=\"a\"/>",
         "stylet \"s\": <copy id=\"a\"> is part of a cycle of sources"},
        {"<in id=\"in\"/><copy id=\"a\" source=\"a\"/><out source=\"in\"/>",
         "stylet \"s\": <copy id=\"a\"> is part of a cycle of sources"},
        {"<in id=\"in\"/><copy id=\"a\" source=\"in\"/>",
         "stylet \"s\" has no valid executable graph: it has no <out> element"},
        {"<in id=\"in\"/><out source=\"missing\"/>",
         "stylet \"s\" has no valid executable graph: <out source=\"missing\"> names no element"},
        // An element of a name the reader does not know is not read.
        {"<in id=\"in\"/><blurr id=\"a\" source=\"in\"/><out source=\"a\"/>",
         "stylet \"s\" has no valid executable graph: <out source=\"a\"> names no element"},
        {"", "stylet \"s\" has no valid executable graph: it has no <out> element"},
        {"<in id=\"in\"/>" + [] {
             std::string copies;
             // The 4096 copies together with the in element make 4097, which is just over the
             // limit.
             for (int i = 0; i < 4096; ++i)
                 copies += "<copy id=\"c" + std::to_string(i) + "\" source=\"in\"/>";
             return copies;
         }() + "<out source=\"in\"/>",
         "stylet \"s\" has more than 4096 elements"},
    };
    for (const Case& c : cases) {
        const auto f = read(styletFile({stylet("s", "", "", c.nodes)}));
        EXPECT_EQ(test::messageOf([&] { build(*f, "s"); }), c.message) << c.nodes;
    }
}

// The failing stylet stands between two sound ones. The one before it stays available and the one
// after it is not reached, so the list must hold "good" alone.
TEST_F(StyletFileTest, AFileThatFailsPartWayKeepsTheStyletsBefore)
{
    struct Case {
        std::string bad;  // the knobs of the stylet that fails
        std::string message;
        std::string badNodes;
    };
    // A missing attribute reads as an empty number, which explains the quoted empty text in the
    // first message. Two out elements or two elements with one id are also found during reading,
    // unlike the broken sources above, and the in element's id counts among those that must be
    // unique.
    const Case cases[] = {
        {numberKnob("k", "", 0, 1, 0, 1, 0) + "<number id=\"x\"><range min=\"0\"/></number>",
         "bad number \"\" in <range> attribute max", ""},
        {"<number id=\"x\"><uirange min=\"nan\" max=\"1\" default=\"0\"/></number>",
         "bad number \"nan\" in <uirange> attribute min", ""},
        {"<number id=\"x\"><range min=\"1e400\" max=\"1\"/></number>", "bad number \"1e400\" in <range> attribute min",
         ""},
        {"<number id=\"x\"><range min=\"0,5\" max=\"1\"/></number>", "bad number \"0,5\" in <range> attribute min", ""},
        // Two outputs, whichever came last used to win.
        {"", "stylet \"bad\" has 2 <out> elements; a stylet names one output",
         "<in id=\"in\"/><copy id=\"a\" source=\"in\"/><out source=\"a\"/><out source=\"in\"/>"},
        // Two elements of one id, whichever came last used to win.
        {"", "stylet \"bad\" has two elements with the id \"a\"; each element needs an id of its own",
         "<in id=\"in\"/><blur id=\"a\" source=\"in\"/><invert id=\"a\" source=\"in\"/><out source=\"a\"/>"},
        {"", "stylet \"bad\" has two elements with the id \"in\"; each element needs an id of its own",
         "<in id=\"in\"/><copy id=\"in\" source=\"in\"/><out source=\"in\"/>"},
    };
    for (const Case& c : cases) {
        const auto f = read(styletFile({stylet("good", "Good", "", copyChain()), stylet("bad", "", c.bad, c.badNodes),
                                        stylet("after", "", "", copyChain())}));
        EXPECT_EQ(f->readFailure(), folder.path("f.stylet") + ": read failed: " + c.message);
        const auto list = entries(*f);
        ASSERT_EQ(list.size(), 1u) << c.bad;
        EXPECT_EQ(list[0].id, "good");
    }
}

TEST_F(StyletFileTest, ANumberInACDataSectionFailsTheReadWithItsLine)
{
    // The line break before the radius puts it on a line of its own, so the line in the message
    // has to be that of the radius and not that of the blur around it.
    const auto f = read(styletFile({stylet("good", "Good", "", copyChain()),
                                    stylet("bad", "", "",
                                           "<in id=\"in\"/><blur id=\"b\" source=\"in\">\n"
                                           "<radius><![CDATA[5]]></radius></blur><out source=\"b\"/>")}));
    const std::string path = folder.path("f.stylet");
    // The good stylet takes lines 4 to 8; the bad one's radius is on line 13.
    EXPECT_EQ(f->readFailure(),
              path + ": read failed: " + path + ":13: <radius> holds a CDATA section; write its number as plain text");
    const auto list = entries(*f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "good");
}

TEST_F(StyletFileTest, UnreadableFilesThrow)
{
    // rfind with position 0 gives 0 only if the message starts with this text, which leaves the
    // parser's own wording after the colon open.
    EXPECT_EQ(test::messageOf([&] { read("<hm><stylets><stylet id=\"a\"></stylets></hm>"); }).rfind(
                  "failed to parse \"" + folder.path("f.stylet") + "\": ", 0),
              0u);
    // For an empty file it is enough that something is thrown; the wording is not fixed.
    EXPECT_NE(test::messageOf([&] { read(""); }), "(no exception)");
    // Uses a factory of its own because read() would first write the file that has to be missing.
    auto f = boost::make_shared<XmlBlueprintFactory>();
    EXPECT_EQ(test::messageOf([&] { f->addFile(folder.path("missing.stylet")); }),
              "cannot open \"" + folder.path("missing.stylet") + "\": No such file or directory");
}

// A parameter element binds a stylet knob by name, or gives a literal in range units.
TEST_F(StyletFileTest, KnobChildBindsAStyletKnobOrStoresALiteral)
{
    KnobGroup knobs("s");
    knobs.add(Knob("strength", "", NumberVal(0, 1, 0, 100, 40)));
    NodeGraphBuilder ngb(makeSourceNamed("input"), "s", knobs, nullptr);
    // Range and scale differ by a factor of 100 here, so a mix-up shows at once: the default of
    // 0.3 on the scale is 30 in range units.
    const Knob dflt("amount", "", NumberVal(0, 100, 0, 1, 0.3));

    const auto element = [](const std::string& source, double value) {
        CopyNode e;
        auto child = std::make_unique<NumNode>(value);
        child->name = "amount";
        child->source = source;
        // The element takes over the child, so the unique_ptr has to let go of it.
        e.children.push_back(child.release());
        return e;
    };
    // The knob exists in the group, so its value is taken and the literal 99 is ignored.
    const Knob bound = ngb.knobChild(element("strength", 99), dflt);
    EXPECT_EQ(bound.value, knobs.find("strength").value);
    // A name that no knob has falls back to the literal: 50 in the range 0 to 100 is stored as 0.5
    // on the scale 0 to 1.
    const Knob unknown = ngb.knobChild(element("nosuchknob", 50), dflt);
    EXPECT_DOUBLE_EQ(knob_cast<NumberVal>(unknown)->value, 0.5);
    EXPECT_NE(unknown.value, dflt.value);
    // The default is a template that later calls use again, so storing a literal must leave it as
    // it was.
    EXPECT_DOUBLE_EQ(knob_cast<NumberVal>(dflt)->value, 0.3);
    // An element without a child of that name gets the default value.
    EXPECT_EQ(ngb.knobChild(CopyNode(), dflt).value, dflt.value);
}

// The factory is destroyed at the end of the inner block, before the graph is built, so the
// blueprint has to keep alive whatever it needs from the document.
TEST_F(StyletFileTest, ABlueprintOutlivesItsFactory)
{
    BlueprintPtr bp;
    {
        const auto f = read(styletFile({stylet("keep", "Kept", numberKnob("a", "A", 0, 1, 0, 1, 1), copyChain())}));
        bp = f->getBlueprint("keep");
    }
    ASSERT_TRUE(bp);
    EXPECT_EQ(bp->buildGraph(bp->knobGroups(), makeSourceNamed("input"))->root()->id(), "keep/b");
}

// Writes a node, its children one space deeper, and then its closing tag. An element that closes
// itself in printOpen, such as in or out, adds nothing at the end.
void printTree(const util::xml::Node& n, std::ostream& os, const std::string& indent)
{
    n.printOpen(os, indent);
    for (const util::xml::Node& child : n.children)
        printTree(child, os, indent + " ");
    n.printClose(os, indent);
}

TEST(StyletTreeTest, ATreeAndItsCloneWriteThemselvesBack)
{
    const std::string text = "<x><stylets><stylet id=\"w\"><info><name>W</name></info><nodes><in id=\"in\"/>"
                             "<copy id=\"a\" source=\"in\"/><out source=\"a\"/></nodes></stylet></stylets></x>";
    StyletDocument doc;
    util::xml::XmlReader reader("memory.stylet", text.data(), static_cast<int>(text.size()));
    // The document reads to the end of the input, where the reader's result is 0.
    ASSERT_EQ(doc.read(reader), 0);
    // The root is written as hm although the text began with x. A copy element gets a closing tag
    // even without children.
    const std::string expected = "<hm>\n <stylets>\n  <stylet id=\"w\">\n   <info>\n    <name>W</name>\n   </info>\n"
                                 "   <nodes>\n    <in id=\"in\"/>\n    <copy id=\"a\" source=\"in\">\n    </copy>\n"
                                 "    <out source=\"a\"/>\n   </nodes>\n  </stylet>\n </stylets>\n</hm>\n";
    // The clone is printed by the same function and compared with the same text, so a child left
    // out of the copy would show.
    const std::unique_ptr<const util::xml::Node> copy = doc.clone();
    for (const util::xml::Node* tree : {static_cast<const util::xml::Node*>(&doc), copy.get()}) {
        std::ostringstream out;
        printTree(*tree, out, "");
        EXPECT_EQ(out.str(), expected);
    }
}

} // namespace
} // namespace hm

/*
 * Builds the table filters (grain, histogram, auto levels, lookup tables, colour cubes) from
 * stylet XML and checks the filters' settings, the error messages and the rendered pixels. The
 * first fixture places short element snippets in a stylet "s", builds the graph and looks up the
 * element with id "e". A build leaves its parsed document and its graph builder in the fixture, so
 * a test can read both afterwards. The second fixture reads whole stylets from files and compares
 * the rendered samples with filters put together in C++, or with the untouched input. One warm
 * colour cube, encoded once as a payload, serves wherever a valid cube is needed.
 */
#include "ElementGraphTest.h"
#include "tincture/stylet/StyletFixtures.h"
#include "MessageOf.h"
#include "tincture/NumberVal.h"
#include "tincture/nodes/filter/AddGrain.h"
#include "tincture/nodes/filter/AutoLevels.h"
#include "tincture/nodes/filter/CubePayload.h"
#include "tincture/nodes/filter/Histogram.h"
#include "tincture/nodes/filter/Lut.h"
#include "tincture/nodes/filter/Lut3D.h"
#include "tincture/nodes/filter/Lut3Def.h"
#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/numberKnobValue.h"
#include "tincture/xml/Lut3DefNode.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <sstream>

namespace hm {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A warm grade: red up, blue down, green as it is (vertex k stands for level 8 k).
ColorCube warmCube()
{
    ColorCube cube;
    for (int r = 0; r < ColorCube::kVertices; ++r)
        for (int g = 0; g < ColorCube::kVertices; ++g)
            for (int b = 0; b < ColorCube::kVertices; ++b) {
                std::uint8_t* v = cube.at(r, g, b);
                // The upper clamp has to come before the narrowing cast. Index 28 gives 8 * 28 +
                // 24 = 248, but index 29 gives 256, which would wrap to 0 in a byte instead of
                // staying at 255.
                v[0] = std::uint8_t(std::min(255, 8 * r + 24));
                v[1] = std::uint8_t(std::min(255, 8 * g));
                // Blue needs a clamp at both ends. Index 3 gives 24 - 40 = -16 and is held at 0,
                // where the cast alone would turn it into 240. Index 20 gives 160 - 40 = 120.
                v[2] = std::uint8_t(std::max(0, std::min(255, 8 * b) - 40));
            }
    return cube;
}

// The cube is encoded on the first call and kept in a function-local static. The initialiser of
// kWarm already calls this function, and a local static is set up on demand, so the order in which
// globals are initialised doesn't matter.
const std::string& warmPayload()
{
    static const std::string payload = test::base64(test::cubePng(warmCube()));
    return payload;
}

// The grid is passed as text rather than as an int, so that a test can write values the reader
// must refuse, such as "32.5", or must accept, such as "+32". Nothing is escaped: the arguments
// have to be valid XML as they are.
std::string lut3def(const std::string& id, const std::string& grid, const std::string& payload)
{
    return "<lut3def id=\"" + id + "\" grid=\"" + grid + "\" format=\"png\">" + payload + "</lut3def>";
}

// The valid definition that the tests place in the document's luts; an element reaches it with
// lutsource="warm".
const std::string kWarm = lut3def("warm", "32", warmPayload());

// Everything a table filter holds besides its name and sources, as its filter reads it.
std::string held(const PixelNodePtr& node)
{
    // The casts probe for one filter type after another and the first match decides the text.
    // Modes print as plain numbers. Knobs print under their own names, so a setting bound to
    // stylet knob k shows up as "k=0.4" and not as "percent=0.4", which is how the tests tell a
    // binding from a literal.
    if (const auto f = boost::dynamic_pointer_cast<const AddGrain>(node))
        return " grain=" + std::to_string(f->params.grainMode) + " dist=" +
               std::to_string(f->params.distributionMode) +
               test::knobNumbers({&f->params.percent, &f->params.range, &f->params.background});
    if (const auto f = boost::dynamic_pointer_cast<const AutoLevels>(node))
        return " mode=" + std::to_string(f->params.mode) + test::knobNumbers({&f->params.shadows, &f->params.highlights});
    // The filter holds its table source through a more general pointer, so a second cast is needed
    // to reach the id, grid and format. If that cast fails the text is " no cube", which differs
    // from every expected value here.
    if (const auto f = boost::dynamic_pointer_cast<const Lut3D>(node)) {
        const auto def = boost::dynamic_pointer_cast<const Lut3Def>(f->params.lutsrc);
        return def ? " cube=" + def->id + " grid=" + std::to_string(def->grid) + " format=" + def->format
                   : " no cube";
    }
    // A null node fails all the casts above and ends here as well, so an empty result alone
    // doesn't prove that a filter was built.
    return "";  // Histogram, Lut: a name only
}

// One row of a table test: the XML placed in the stylet, and the text expected from held() or from
// the filter's print.
struct Case {
    std::string elements;
    std::string expected;
};

// Adds a one-step lookup to the shared graph fixture for rows that differ just in their XML and
// expected text.
class TableFilterElementsTest : public test::ElementGraphTest {
protected:
    std::string heldBy(const std::string& elements, const std::string& knobs = "")
    {
        // The element under test must carry the id "e". The warm cube is supplied on each call,
        // whether or not the elements refer to it.
        return held(build(elements, knobs, kWarm).sourceNode("e"));
    }
};

// A table provider "a" on top of a histogram "h". The autolevels element has no source of its own:
// pixels reach it through the histogram. Rows append a lut that names "a" as its lutsource.
const std::string kLevels = "<histogram id=\"h\" source=\"in\"/><autolevels id=\"a\" histogram=\"h\"/>";

TEST_F(TableFilterElementsTest, ElementsWithoutChildrenGiveTheirFiltersTheDefaults)
{
    // These rows carry a type name too, since Histogram and Lut both give an empty held() text and
    // couldn't be told apart by it.
    const struct {
        std::string element;
        std::string type;
        std::string held;
    } cases[] = {
        {"<addgrain id=\"e\" source=\"in\"/>", "AddGrain", " grain=0 dist=0 percent=0.01 range=255 background=-1"},
        {"<histogram id=\"h\" source=\"in\"/><autolevels id=\"e\" histogram=\"h\"/>", "AutoLevels",
         " mode=0 shadows=0.001 highlights=0.001"},
        {"<histogram id=\"e\" source=\"in\"/>", "Histogram", ""},
        {kLevels + "<lut id=\"e\" source=\"in\" lutsource=\"a\"/>", "Lut", ""},
        {"<lut3 id=\"e\" source=\"in\" lutsource=\"warm\"/>", "Lut3D", " cube=warm grid=32 format=png"},
    };
    for (const auto& c : cases) {
        const PixelNodePtr node = build(c.element, "", kWarm).sourceNode("e");
        // Stops before the dereferences below, and before held() could take a null node for a
        // filter without settings.
        ASSERT_TRUE(node) << c.element;
        EXPECT_EQ(node->typeName(), c.type) << c.element;
        // The builder prefixes the element's id with the stylet's, here "s".
        EXPECT_EQ(node->id(), "s/e") << c.element;
        EXPECT_EQ(held(node), c.held) << c.element;
    }
}

TEST_F(TableFilterElementsTest, ChildrenAndKnobsReachTheFilter)
{
    // The knob shows 40 on a scale of 0 to 100 and maps to 0 to 1 in the filter's units, so a
    // setting bound to it reads 0.4.
    const std::string knobs = test::numberKnob("k", "", 0, 1, 0, 100, 40);
    const auto grain = [](const std::string& children) {
        return "<addgrain id=\"e\" source=\"in\">" + children + "</addgrain>";
    };
    // The source names an element that doesn't exist, yet these rows must build: autolevels takes
    // its input from the histogram and a source attribute on it has no effect.
    const auto levels = [](const std::string& children) {
        return "<histogram id=\"h\" source=\"in\"/><autolevels id=\"e\" histogram=\"h\" source=\"nosuch\">" +
               children + "</autolevels>";
    };
    // A child's source attribute wins over its text, so percent with source k gives 0.4 and not
    // 0.9. When no knob has that name the text is used, as with nosuchknob and 0.3. With repeated
    // children the first one counts: gaussian, then test4, gives dist=1.
    const Case cases[] = {
        // Settings by their exact names; anything else is 0.
        {grain("<grainmode>colored</grainmode><distributionmode>test3</distributionmode>"),
         " grain=1 dist=4 percent=0.01 range=255 background=-1"},
        {grain("<grainmode>Colored</grainmode><distributionmode>normal</distributionmode>"),
         " grain=0 dist=0 percent=0.01 range=255 background=-1"},
        {grain("<distributionmode>gaussian</distributionmode><distributionmode>test4</distributionmode>"),
         " grain=0 dist=1 percent=0.01 range=255 background=-1"},
        // Literals in the filter's units, not clamped; the first child binds.
        {grain("<percent>0.5</percent><percent>0.2</percent><range>300</range><background>128</background>"),
         " grain=0 dist=0 percent=0.5 range=300 background=128"},
        {grain("<percent source=\"k\">0.9</percent>"), " grain=0 dist=0 k=0.4 range=255 background=-1"},
        {levels("<mode>tone</mode><shadows>0.02</shadows><highlights source=\"k\"/>"),
         " mode=2 shadows=0.02 k=0.4"},
        {levels("<mode>contrast</mode>"), " mode=1 shadows=0.001 highlights=0.001"},
        {levels("<mode>Tone</mode><highlights source=\"nosuchknob\">0.3</highlights>"),
         " mode=0 shadows=0.001 highlights=0.3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heldBy(c.elements, knobs), c.expected) << c.elements;
}

TEST_F(TableFilterElementsTest, BadCubesMissingDefinitionsAndWrongSourcesFailTheBuild)
{
    // Common openings of the messages: stylet id, element name and element id, so that an author
    // can find the element at fault.
    const std::string lut3 = "stylet \"s\": <lut3 id=\"e\">";
    const std::string lut = "stylet \"s\": <lut id=\"e\">";
    // The message is a matcher so that one table can hold exact strings, which convert to an
    // equality match, beside StartsWith rows where just the opening is fixed. The last rows have
    // no elements at all: their grid text fails while the document is read, which is why those
    // messages open with "read:" and name no stylet. A missing grid is not a read error; it reads
    // as 0 and is refused when a lut3 uses the definition.
    const struct {
        std::string elements;
        std::string luts;
        ::testing::Matcher<std::string> message;
    } cases[] = {
        // The cube's own message, naming the cube.
        {"<lut3 id=\"e\" source=\"in\" lutsource=\"bad\"/>", lut3def("bad", "32", "AAAA"),
         StartsWith(lut3 + ": colour cube \"bad\": ")},
        {"<lut3 id=\"e\" source=\"in\" lutsource=\"bad\"/>", "<lut3def id=\"bad\" grid=\"32\"/>",
         StartsWith(lut3 + ": colour cube \"bad\": ")},
        // A grid other than 32 names the element, the definition and its file.
        {"<lut3 id=\"e\" source=\"in\" lutsource=\"odd\"/>", lut3def("odd", "31", warmPayload()),
         lut3 + ": colour cube \"odd\": grid 31, must be 32 (<lut3def id=\"odd\"> in memory.stylet)"},
        {"<lut3 id=\"e\" source=\"in\" lutsource=\"odd\"/>", "<lut3def id=\"odd\">" + warmPayload() + "</lut3def>",
         lut3 + ": colour cube \"odd\": grid 0, must be 32 (<lut3def id=\"odd\"> in memory.stylet)"},
        // Definitions by their exact id, in the file's own luts.
        {"<lut3 id=\"e\" source=\"in\" lutsource=\"Warm\"/>", kWarm, lut3 + " lutsource=\"Warm\" names no lut3def"},
        {"<lut3 id=\"e\" source=\"in\" lutsource=\"warm\"/>", "", lut3 + " lutsource=\"warm\" names no lut3def"},
        {"<lut3 id=\"e\" source=\"in\"/>", kWarm, lut3 + " has no lutsource"},
        {"<lut3 id=\"e\" lutsource=\"warm\"/>", kWarm, lut3 + " has no source"},
        // A lut's tables come from a provider of this stylet.
        {kLevels + "<lut id=\"e\" source=\"in\" lutsource=\"x\"/>", "", lut + " lutsource=\"x\" names no element"},
        {kLevels + "<lut id=\"e\" source=\"in\"/>", "", lut + " has no lutsource"},
        {"<invert id=\"i\" source=\"in\"/><lut id=\"e\" source=\"in\" lutsource=\"i\"/>", "",
         lut + " lutsource=\"i\" names no lookup-table provider"},
        {kLevels + "<lut id=\"e\" source=\"in\" lutsource=\"h\"/>", "",
         lut + " lutsource=\"h\" names no lookup-table provider"},
        {kLevels + "<lut id=\"e\" lutsource=\"a\"/>", "", lut + " has no source"},
        // Auto levels read a histogram.
        {"<invert id=\"i\" source=\"in\"/><autolevels id=\"e\" histogram=\"i\"/>", "",
         "stylet \"s\": <autolevels id=\"e\"> histogram=\"i\" names no histogram"},
        {"<autolevels id=\"e\" source=\"in\"/>", "", "stylet \"s\": <autolevels id=\"e\"> has no histogram"},
        {"<addgrain id=\"e\"/>", "", "stylet \"s\": <addgrain id=\"e\"> has no source"},
        {"<histogram id=\"e\"/>", "", "stylet \"s\": <histogram id=\"e\"> has no source"},
        // A grid is a whole number, read with the file.
        {"", "<lut3def id=\"c\" grid=\"32.5\"/>", "read: read failed: bad number \"32.5\" in <lut3def id=\"c\"> attribute grid"},
        {"", "<lut3def id=\"c\" grid=\"1e10\"/>", "read: read failed: bad number \"1e10\" in <lut3def id=\"c\"> attribute grid"},
        {"", "<lut3def id=\"c\" grid=\" 32\"/>", "read: read failed: bad number \" 32\" in <lut3def id=\"c\"> attribute grid"},
    };
    // The luts are added to the failure text because several rows share the same elements and
    // differ in their definitions alone.
    for (const auto& c : cases)
        EXPECT_THAT(test::messageOf([&] { build(c.elements, "", c.luts); }), c.message) << c.elements << c.luts;
}

TEST_F(TableFilterElementsTest, ACubeIsDecodedOnceAndSharedByEveryBuildAndItsFirstDefinitionWins)
{
    const std::string elements =
        "<lut3 id=\"e\" source=\"in\" lutsource=\"warm\"/><lut3 id=\"f\" source=\"e\" lutsource=\"warm\"/>";
    // The second "warm" has a payload that fails to decode when used, so the build succeeds only
    // if lookup stops at the first definition. "plus" is there for its grid text, checked at the
    // end.
    const std::string luts = kWarm + lut3def("warm", "32", "AAAA") + lut3def("plus", "+32", warmPayload());
    // Returns a copy of the filter's pointer to its cube. Comparing two of these tests for the
    // same object, not for equal contents, which a second decode would also give.
    const auto cubeOf = [&](const char* id) {
        return boost::dynamic_pointer_cast<const Lut3D>(ngb_->sourceNode(id))->params.lutsrc;
    };
    build(elements, "", luts);
    // Holding this pointer keeps the cube alive through the comparisons, so a newly allocated cube
    // can't turn up at the same address and pass by chance.
    const auto first = cubeOf("e");
    EXPECT_EQ(cubeOf("f"), first);
    // Another build of the same document shares it too.
    const StyletNode& s = *doc_->styletNodes().at(0);
    // A second builder on the document and knobs that the last build left in the fixture. Parsing
    // the text again would make new definitions and prove nothing about sharing.
    NodeGraphBuilder again(makeSourceNamed("input"), "s", knobs_, doc_.get());
    again.build(s);
    EXPECT_EQ(boost::dynamic_pointer_cast<const Lut3D>(again.sourceNode("e"))->params.lutsrc, first);
    EXPECT_EQ(held(ngb_->sourceNode("e")), " cube=warm grid=32 format=png");
    EXPECT_EQ(doc_->lut3Def("plus")->definition->grid, 32);
}

TEST_F(TableFilterElementsTest, EachFilterPrintsWhatItsElementRead)
{
    // Knobs print as name:{range,shown range=shown value}. A percent of 0.5 in 0 to 1 therefore
    // prints as 50 on 0 to 100, and the untouched shadows of 0.001 print as 0.1.
    const std::string in = "SourceNamed(\"input\")";
    const std::string histogram = "Histogram(\"s/h\", src=" + in + ")";
    const Case cases[] = {
        {"<addgrain id=\"e\" source=\"in\"><grainmode>colored</grainmode><distributionmode>gaussian"
         "</distributionmode><percent>0.5</percent><background>20</background></addgrain>",
         "AddGrain(\"s/e\", percent=\"percent\":{0:1,0:100=50}, grain=1, dist=1, range=\"range\":{0:255,0:100=100}, "
         "background=\"background\":{-1:255,-1:255=20}, src=" + in + ")"},
        {"<histogram id=\"e\" source=\"in\"/>", "Histogram(\"s/e\", src=" + in + ")"},
        {"<histogram id=\"h\" source=\"in\"/><autolevels id=\"e\" histogram=\"h\"><mode>contrast</mode>"
         "<shadows>0.25</shadows></autolevels>",
         "AutoLevels(\"s/e\", shadows=\"shadows\":{0:1,0:100=25}, highlights=\"highlights\":{0:1,0:100=0.1}, "
         "histogram=" + histogram + ", type=CONTRAST)"},
        {kLevels + "<lut id=\"e\" source=\"in\" lutsource=\"a\"/>",
         "Lut(\"s/e\", src=" + in + ", lutsrc=AutoLevels(\"s/a\", shadows=\"shadows\":{0:1,0:100=0.1}, "
         "highlights=\"highlights\":{0:1,0:100=0.1}, histogram=" + histogram + ", type=COLOR))"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        build(c.elements).sourceNode("e")->print(os);
        EXPECT_EQ(os.str(), c.expected) << c.elements;
    }
    std::ostringstream os;
    const PixelNodePtr cube = build("<lut3 id=\"e\" source=\"in\" lutsource=\"warm\"/>", "", kWarm).sourceNode("e");
    cube->print(os);
    std::ostringstream address;
    // The filter prints its cube as an address, so the expected text can't be a constant. It is
    // taken from the document after the build, since the definition must be the very object that
    // this build's document owns.
    address << static_cast<const void*>(doc_->lut3Def("warm")->definition.get());
    EXPECT_EQ(os.str(), "Lut3D(\"s/e\", src=" + in + ", lutsrc=" + address.str() + ")");
}

TEST_F(TableFilterElementsTest, ElementsWriteBackTheirAttributes)
{
    // Chains the elements so that each kind of reference (source, histogram and lutsource) appears
    // in the written text.
    build(kLevels + "<lut id=\"l\" source=\"in\" lutsource=\"a\"/><lut3 id=\"c\" source=\"l\" lutsource=\"warm\"/>"
                    "<addgrain id=\"g\" source=\"c\"/>",
          "", kWarm);
    std::ostringstream os;
    // Walks the whole nodes list, including the in and out elements that the fixture puts around
    // the snippet. Opening tags alone are printed, so the cube's payload stays out of the
    // comparison.
    for (const util::xml::Node& element : doc_->styletNodes().at(0)->firstNamed("nodes")->children)
        element.printOpen(os, "");
    doc_->firstNamed("lut3def")->printOpen(os, "");
    EXPECT_EQ(os.str(), "<in id=\"in\"/>\n<histogram id=\"h\" source=\"in\">\n<autolevels id=\"a\" histogram=\"h\">\n"
                        "<lut id=\"l\" source=\"in\" lutsource=\"a\">\n<lut3 id=\"c\" source=\"l\" lutsource=\"warm\">\n"
                        "<addgrain id=\"g\" source=\"c\">\n<out source=\"in\"/>\n"
                        "<lut3def id=\"warm\" grid=\"32\" format=\"png\">\n");
    // A clone of the document builds the same filters.
    const std::unique_ptr<util::xml::Node> copy = doc_->clone();
    const auto* stylet = dynamic_cast<const StyletNode*>(copy->firstNamed("stylet"));
    ASSERT_TRUE(stylet);
    // The cast relies on a cloned document being a StyletDocument again. The builder gets a plain
    // pointer to the clone; copy is declared earlier and so outlives it.
    NodeGraphBuilder again(makeSourceNamed("input"), "s", knobs_, static_cast<const StyletDocument*>(copy.get()));
    again.build(*stylet);
    EXPECT_EQ(held(again.sourceNode("c")), " cube=warm grid=32 format=png");
}

// A stylet of every table element, read from a file and rendered by the engine's graph
// runner, equals the same filters put together by hand.
class TableFilterStyletRenderTest : public test::PixelFilterTest {
protected:
    // Gives a knob with dflt's name and ranges, set to x in the filter's units: 0.02 for shadows,
    // not the 2 shown on the 0 to 100 scale.
    static Knob literal(const Knob& dflt, double x)
    {
        Knob k = dflt.clone();
        // The value is reached through a pointer to const, hence the cast. The write goes to the
        // clone made above, not to the default that was passed in.
        boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(k))->setFromRange(x);
        return k;
    }

    // The C++ twin of the stylet in the test below: numbers, modes and wiring must be changed in
    // both places together. The lut reads the input directly and takes just its tables from the
    // levels, then grain and the cube follow in that order.
    static PixelNodePtr byHand(const PixelNodePtr& in)
    {
        const auto histogram = boost::make_shared<Histogram>("r/h", in);
        AutoLevelsParams al;
        al.mode = AutoLevels::CONTRAST;
        al.shadows = literal(al.shadows, 0.02);
        al.highlights = literal(al.highlights, 0.05);
        const auto levels = boost::make_shared<AutoLevels>(al, histogram);
        const auto lut = boost::make_shared<Lut>("r/l", in, levels);
        AddGrainParams ag;
        // 1 is what the distributionmode "gaussian" reads as.
        ag.distributionMode = 1;
        ag.percent = literal(ag.percent, 0.4);
        const auto grain = boost::make_shared<AddGrain>(ag, lut);
        Lut3DParams cp;
        cp.lutsrc = boost::make_shared<const Lut3Def>("warm", "png", 32, warmPayload());
        return boost::make_shared<Lut3D>(cp, grain);
    }

    test::ScratchFolder folder;
};

TEST_F(TableFilterStyletRenderTest, AStyletOfEveryTableElementRendersAsTheFiltersByHand)
{
    const std::string nodes =
        "<in id=\"in\"/><histogram id=\"h\" source=\"in\"/>"
        "<autolevels id=\"a\" histogram=\"h\"><mode>contrast</mode><shadows>0.02</shadows>"
        "<highlights>0.05</highlights></autolevels>"
        "<lut id=\"l\" source=\"in\" lutsource=\"a\"/>"
        "<addgrain id=\"g\" source=\"l\"><distributionmode>gaussian</distributionmode><percent>0.4</percent>"
        "</addgrain>"
        "<lut3 id=\"c\" source=\"g\" lutsource=\"warm\"/><out source=\"c\"/>";
    const BlueprintPtr bp =
        test::blueprintOfFile(folder.path("tables.stylet"),
                              test::styletFileWithLuts(kWarm, {test::stylet("tables", "Tables", "", nodes)}), "tables");
    ASSERT_TRUE(bp);

    // A fixed seed makes the images repeatable. The generator runs on across the loop, so the
    // second depth gets different random values.
    std::mt19937 rng(11);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer image = test::randomPixels(rng, 37, 23, cm);
        const test::PixelBuffer got = run(bp->buildGraph(bp->knobGroups(), source(image, cm))->root());
        // The graph made by hand goes through the same depth handling as a stylet's graph, so a
        // difference in samples comes from the filters or their settings.
        const test::PixelBuffer want = run(test::atLookDepth(source(image, cm), byHand));
        EXPECT_EQ(got.samples, want.samples) << cm;
        // Guards the comparison above, which would also hold if both graphs passed the image
        // through unchanged.
        EXPECT_NE(got.samples, image.samples) << cm;
    }
}

TEST_F(TableFilterStyletRenderTest, HostileGrainKnobsAndCubeGridsAreRefusedOrClampedWithoutAnAssertion)
{
    // Negative strengths, as literals and through a stylet knob, give no grain.
    const std::string knobs = test::numberKnob("k", "K", -100, 100, -100, 100, -40);
    // The first row makes both strengths negative; the other two make one negative and leave the
    // other usable, so each must be enough to stop the grain. The literal 1 beside source k is
    // overridden by the knob.
    for (const char* grain : {"<percent>-0.5</percent><range>-10</range>", "<percent source=\"k\">1</percent>",
                              "<range source=\"k\">1</range><percent>1</percent>"}) {
        const std::string nodes = "<in id=\"in\"/><addgrain id=\"g\" source=\"in\"><distributionmode>gaussian"
                                  "</distributionmode>" + std::string(grain) + "</addgrain><out source=\"g\"/>";
        const BlueprintPtr bp = test::blueprintOfFile(folder.path("grain.stylet"),
                                                      test::styletFile({test::stylet("g", "G", knobs, nodes)}), "g");
        ASSERT_TRUE(bp) << grain;
        std::mt19937 rng(5);
        for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
            const test::PixelBuffer image = test::randomPixels(rng, 300, 20, cm);
            // The samples must match the input exactly at both depths; even a single altered
            // sample fails.
            EXPECT_EQ(run(bp->buildGraph(bp->knobGroups(), source(image, cm))->root()).samples, image.samples)
                << grain << " " << cm;
        }
    }

    // A cube whose grid is not 32 is a stylet error naming the file and the elements.
    const std::string path = folder.path("cube.stylet");
    // Reading the file succeeds, as the assertion below requires. The grid is checked once a graph
    // is built from the lut3 that uses the definition.
    const BlueprintPtr bp = test::blueprintOfFile(
        path,
        test::styletFileWithLuts(lut3def("odd", "33", warmPayload()),
                                 {test::stylet("c", "C", "",
                                               "<in id=\"in\"/><lut3 id=\"l\" source=\"in\" lutsource=\"odd\"/>"
                                               "<out source=\"l\"/>")}),
        "c");
    ASSERT_TRUE(bp);
    // The pixel contents don't matter, since the build fails before anything is rendered.
    const test::PixelBuffer image(10, 10);
    EXPECT_EQ(test::messageOf([&] { bp->buildGraph(bp->knobGroups(), source(image, ColorModeRGB8())); }),
              "stylet \"c\": <lut3 id=\"l\">: colour cube \"odd\": grid 33, must be 32 (<lut3def id=\"odd\"> in " +
                  path + ")");
}

} // namespace
} // namespace hm

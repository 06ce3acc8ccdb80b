/*
 * Checks how the XML elements for colour filters become filter nodes: what the nodes hold, print,
 * write back and render. The first fixture builds one stylet in memory, finds element "e" by id
 * and flattens its filter to text with held(), so a table row is only an XML string and the text
 * or error it must give. The second fixture writes stylet files to a folder, loads them through
 * the factory and runs the graphs over random pixels. There one stylet is compared with the same
 * filters wired in C++, so its XML and byHand() must change together.
 */
#include "ElementGraphTest.h"
#include "MessageOf.h"
#include "tincture/NumberVal.h"
#include "tincture/XmlBlueprintFactory.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/nodes/filter/Blend.h"
#include "tincture/nodes/filter/BlendMode.h"
#include "tincture/nodes/filter/ChannelMix.h"
#include "tincture/nodes/filter/ColorRange.h"
#include "tincture/nodes/filter/GreyMixer.h"
#include "tincture/nodes/filter/GreyThroughLab.h"
#include "tincture/nodes/filter/HueSat.h"
#include "tincture/nodes/filter/Invert.h"
#include "tincture/nodes/filter/PhotoFilter.h"
#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/nodes/filter/SolidColor.h"
#include "tincture/nodes/filter/defaultKnob.h"
#include "tincture/numberKnobValue.h"
#include "tincture/stylet/StyletFixtures.h"
#include "tincture/xml/NodeGraphBuilder.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace hm {
namespace {

// Everything a colour filter holds besides its name and sources, as its filter reads it.
std::string held(const PixelNodePtr& node)
{
    // The casts are tried in turn and the first that fits decides the text. knobNumbers prints the
    // name of the knob actually bound, so an amount tied to stylet knob "k" shows as " k=0.4", not
    // " amount=0.4"; the tests tell a binding from a literal this way.
    if (const auto f = boost::dynamic_pointer_cast<const Blend>(node))
        return " mode=" + std::to_string(f->params.mode) + test::knobNumbers({&f->params.amount});
    if (const auto f = boost::dynamic_pointer_cast<const ChannelMix>(node)) {
        // One bracket per row, in the order the filter holds them, so the text also checks the
        // order of the rows. A mix without rows gives the empty string.
        std::string rows;
        for (const MixerChannelDef& d : f->params.channels)
            rows += " [mode=" + std::to_string(d.mode) + test::knobNumbers({&d.red, &d.green, &d.blue, &d.constant}) + "]";
        return rows;
    }
    if (const auto f = boost::dynamic_pointer_cast<const ColorRange>(node)) {
        // The output mode is printed by name and by maxValue, as in "RGB8/255" or "Mask/2047", so
        // a mode with the right name but another scale would not match.
        const ColorRangeParams& p = f->params;
        std::ostringstream os;
        os << " color_type=" << p.colorType << " type=" << p.outputMode << "/" << p.outputMode.maxValue
           << test::knobNumbers({&p.red, &p.green, &p.blue, &p.l, &p.a, &p.b, &p.threshval, &p.fuzzy});
        return os.str();
    }
    if (const auto f = boost::dynamic_pointer_cast<const GreyMixer>(node))
        return test::knobNumbers({&f->params.red, &f->params.green, &f->params.blue, &f->params.constant});
    if (const auto f = boost::dynamic_pointer_cast<const HueSat>(node)) {
        // knobNumbers starts with a space, which substr(1) drops so that it does not follow the
        // bracket: " featherLow=0 ..." becomes "[featherLow=0 ...". The amount belongs to the
        // whole filter and comes once, after the slices, even when there are none.
        std::string slices;
        for (const SliceDef& s : f->params.slices)
            slices += " [" +
                      test::knobNumbers({&s.featherLow, &s.sliceLow, &s.sliceHigh, &s.featherHigh, &s.hue, &s.saturation,
                               &s.lightness})
                          .substr(1) +
                      "]";
        return slices + test::knobNumbers({&f->params.amount});
    }
    if (const auto f = boost::dynamic_pointer_cast<const PhotoFilter>(node))
        return test::knobNumbers({&f->params.red, &f->params.green, &f->params.blue, &f->params.amount});
    if (const auto f = boost::dynamic_pointer_cast<const SolidColor>(node))
        return test::knobNumbers({&f->params.red, &f->params.green, &f->params.blue});
    // A null node also ends here, because a cast of null gives null. Callers that expect an empty
    // text must check the node itself first.
    return "";  // Invert, GreyThroughLab: a name only
}

// The inherited build() replaces the document, the knobs and the builder held in the fixture, so
// the reference it returns describes only the latest stylet. A test can build many stylets in a
// row without one affecting the next.
class ColorFilterElementsTest : public test::ElementGraphTest {
protected:
    // held() of element "e" after building `elements`.
    std::string heldBy(const std::string& elements, const std::string& knobs = "")
    {
        // The stylet's output is wired to "in", not to the element under test, so the filter can't
        // be reached from the output and has to be looked up by its element id.
        return held(build(elements, knobs).sourceNode("e"));
    }
};

// A row for the table tests. The elements go between the stylet's <in> and <out>, and the expected
// text is what held() gives, what print() writes or the whole error message, depending on the
// test.
struct Case {
    std::string elements;
    std::string expected;
};

TEST_F(ColorFilterElementsTest, ElementsWithoutChildrenGiveTheirFiltersTheDefaults)
{
    // Two rows need a child to have anything to show. A channelmix has no rows until it has a
    // channelmixchannel, and an empty one still adds a row of zeros. A slice can't be left empty,
    // since one without four range numbers fails the build, so its range is given as zeros.
    const struct {
        std::string element;
        std::string type;
        std::string held;
    } cases[] = {
        {"<blend id=\"e\" source1=\"in\" source2=\"in\"/>", "Blend", " mode=0 amount=0"},
        {"<channelmix id=\"e\" source=\"in\"/>", "ChannelMix", ""},
        {"<channelmix id=\"e\" source=\"in\"><channelmixchannel/></channelmix>", "ChannelMix",
         " [mode=0 red=0 green=0 blue=0 constant=0]"},
        {"<colorrange id=\"e\" source=\"in\"/>", "ColorRange",
         " color_type=0 type=RGB8/255 red=240 green=240 blue=240 l=240 a=240 b=240 threshval=38.25 fuzzy=35"},
        {"<greymixer id=\"e\" source=\"in\"/>", "GreyMixer", " red=0 green=0 blue=0 constant=0"},
        {"<greythroughlab id=\"e\" source=\"in\"/>", "GreyThroughLab", ""},
        {"<huesat id=\"e\" source=\"in\"/>", "HueSat", " amount=1"},
        {"<huesat id=\"e\" source=\"in\"><slice><range>0,0,0,0</range></slice></huesat>", "HueSat",
         " [featherLow=0 sliceLow=0 sliceHigh=0 featherHigh=0 hue=0 saturation=0 lightness=0] amount=1"},
        {"<invert id=\"e\" source=\"in\"/>", "Invert", ""},
        {"<photofilter id=\"e\" source=\"in\"/>", "PhotoFilter", " red=255 green=255 blue=255 amount=1"},
        {"<solidcolor id=\"e\" source=\"in\"/>", "SolidColor", " red=0 green=0 blue=0"},
    };
    for (const auto& c : cases) {
        const PixelNodePtr node = build(c.element).sourceNode("e");
        // This has to stop the test before held(), which gives "" for a null node and would match
        // the rows for Invert and GreyThroughLab.
        ASSERT_TRUE(node) << c.element;
        EXPECT_EQ(node->typeName(), c.type) << c.element;
        // The node's id is the name given to the builder, "s", then a slash and the element's own
        // id.
        EXPECT_EQ(node->id(), "s/e") << c.element;
        EXPECT_EQ(held(node), c.held) << c.element;
    }
}

TEST_F(ColorFilterElementsTest, ChildrenAttributesAndKnobsReachTheFilter)
{
    // The knob runs from 0 to 1 and is shown as 0 to 100. Its 40 is in shown units, so filters
    // read 40 / 100 = 0.4, which is the "k=0.4" in the rows below.
    const std::string knobs = test::numberKnob("k", "", 0, 1, 0, 100, 40);
    // Two fallbacks recur here. A mode or attribute that doesn't match exactly is no error but
    // gives the default, so "Multiply" and " multiply" both end as mode 0. A source that names a
    // known knob wins over the literal beside it, while an unknown name leaves the literal: 0.9 is
    // dropped for "k" but kept for "nosuchknob". Colour values aren't clamped, so a blue of 300
    // stays 300, and the alpha child of solidcolor has no effect.
    const Case cases[] = {
        // Blend modes by their exact lower-case names; the amount is not clamped.
        {"<blend id=\"e\" source1=\"in\" source2=\"in\"><mode>multiply</mode><amount>0.5</amount></blend>",
         " mode=13 amount=0.5"},
        {"<blend id=\"e\" source1=\"in\" source2=\"in\"><mode>Multiply</mode><amount>1.5</amount></blend>",
         " mode=0 amount=1.5"},
        {"<blend id=\"e\" source1=\"in\" source2=\"in\"><mode> multiply</mode></blend>", " mode=0 amount=0"},
        {"<blend id=\"e\" source1=\"in\" source2=\"in\"><mode>difference</mode></blend>", " mode=20 amount=0"},
        {"<blend id=\"e\" source1=\"in\" source2=\"in\"><mode>vividlight</mode></blend>", " mode=21 amount=0"},
        {"<blend id=\"e\" source1=\"in\" source2=\"in\"><amount source=\"k\">0.9</amount></blend>",
         " mode=0 k=0.4"},  // a stylet knob keeps its own name
        {"<blend id=\"e\" source1=\"in\" source2=\"in\"><amount source=\"nosuchknob\">0.9</amount></blend>",
         " mode=0 amount=0.9"},
        // Rows in document order, each bound within its own element.
        {"<channelmix id=\"e\" source=\"in\"><channelmixchannel><mode>blue</mode><red>1</red></channelmixchannel>"
         "<channelmixchannel><mode>red</mode><green>0.25</green><constant>128</constant></channelmixchannel>"
         "<channelmixchannel><mode>green</mode><blue source=\"k\"/></channelmixchannel></channelmix>",
         " [mode=2 red=1 green=0 blue=0 constant=0] [mode=0 red=0 green=0.25 blue=0 constant=128]"
         " [mode=1 red=0 green=0 k=0.4 constant=0]"},
        {"<channelmix id=\"e\" source=\"in\"><channelmixchannel><mode>Green</mode></channelmixchannel>"
         "<channelmixchannel><mode> green</mode></channelmixchannel></channelmix>",
         " [mode=0 red=0 green=0 blue=0 constant=0] [mode=0 red=0 green=0 blue=0 constant=0]"},
        // Colour range attributes, compared exactly.
        {"<colorrange id=\"e\" source=\"in\" color_type=\"lab\" type=\"maskpixels\"><red>100</red><l>50</l>"
         "<threshval>60</threshval><fuzzy source=\"k\"/></colorrange>",
         " color_type=1 type=Mask/2047 red=100 green=240 blue=240 l=50 a=240 b=240 threshval=60 k=0.4"},
        {"<colorrange id=\"e\" source=\"in\" color_type=\"LAB\" type=\"Maskpixels\"/>",
         " color_type=0 type=RGB8/255 red=240 green=240 blue=240 l=240 a=240 b=240 threshval=38.25 fuzzy=35"},
        {"<greymixer id=\"e\" source=\"in\"><red>0.3</red><green>0.59</green><blue>0.11</blue>"
         "<constant>255</constant></greymixer>",
         " red=0.3 green=0.59 blue=0.11 constant=255"},
        // Slices: fields after the fourth are ignored, bounds clamped into 0 .. 360.
        {"<huesat id=\"e\" source=\"in\"><slice><range>0,30,60,90,120</range><hue>40</hue>"
         "<saturation>0.5</saturation><lightness source=\"k\"/></slice>"
         "<slice><range>-10,30,60,400</range></slice><amount>0.25</amount></huesat>",
         " [featherLow=0 sliceLow=30 sliceHigh=60 featherHigh=90 hue=40 saturation=0.5 k=0.4]"
         " [featherLow=0 sliceLow=30 sliceHigh=60 featherHigh=360 hue=0 saturation=0 lightness=0] amount=0.25"},
        {"<photofilter id=\"e\" source=\"in\"><red>128</red><amount source=\"k\">0.3</amount></photofilter>",
         " red=128 green=255 blue=255 k=0.4"},
        {"<solidcolor id=\"e\" source=\"in\"><red>10</red><alpha>5</alpha><blue>300</blue></solidcolor>",
         " red=10 green=0 blue=300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heldBy(c.elements, knobs), c.expected) << c.elements;
    // Every mode by its file name: the enumerator in lower case without "_" (and "hm").
    for (std::int32_t mode = 0; mode < kBlendModeCount; ++mode) {
        // Rebuilds the file's spelling from the enumerator's name, so a mode added to the
        // enumeration is covered without a new row. VIVID_LIGHT, for instance, would become
        // "vividlight".
        std::string name;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a plain char can hold.
        for (const char* c = Blend::modeName(mode); *c != '\0'; ++c)
            if (*c != '_')
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        // rfind with position 0 can match only at the start, so it is a prefix test and an "hm"
        // further on is kept. It comes after the lowering, so the prefix is found in either case.
        if (name.rfind("hm", 0) == 0)
            name.erase(0, 2);
        // An unknown name gives mode 0, so for modes above 0 this number comes back only if the
        // reader knows the name. Two modes whose names reduce to the same text could not both
        // pass.
        EXPECT_EQ(heldBy("<blend id=\"e\" source1=\"in\" source2=\"in\"><mode>" + name + "</mode></blend>"),
                  " mode=" + std::to_string(mode) + " amount=0");
    }
}

TEST_F(ColorFilterElementsTest, MalformedSlicesAndMissingSourcesFailTheBuildNamingTheElement)
{
    // The first slice is valid and the second holds the text under test, so these rows fail only
    // if slices after the first are checked too.
    const auto slice = [](const std::string& inside) {
        return "<huesat id=\"e\" source=\"in\"><slice><range>0,0,0,0</range></slice><slice>" + inside +
               "</slice></huesat>";
    };
    // The two messages are built from opposite ends. This one is the start, followed by the whole
    // range text in quotes; `bad` below is the end, preceded by the single field that failed.
    // "0,30,60" is quoted whole, but "0, 30, 60, 90" is reported as " 30", with the space that
    // made it fail.
    const std::string fewer = "stylet \"s\": <huesat id=\"e\">: slice range ";
    const std::string bad = "\" in stylet \"s\": <huesat id=\"e\"> slice range";
    // A range stays text until the build, so its errors name the stylet and element, while a
    // number child fails earlier, with the "read: " that build() puts before a read failure. A
    // missing range reads as an empty one. An empty field still counts as a field, so "0,30,,90"
    // is a bad number and not too few. 1e400 is too large for a double and is refused, as are nan
    // and inf. An empty source attribute counts as no source.
    const Case cases[] = {
        {slice("<range>0,30,60</range>"), fewer + "\"0,30,60\" has fewer than four numbers"},
        {slice("<range></range>"), fewer + "\"\" has fewer than four numbers"},
        {slice("<hue>10</hue>"), fewer + "\"\" has fewer than four numbers"},
        {slice("<range>0, 30, 60, 90</range>"), "bad number \" 30" + bad},
        {slice("<range>0,30,,90</range>"), "bad number \"" + bad},
        {slice("<range>0,30,60,nan</range>"), "bad number \"nan" + bad},
        {slice("<range>0,30,60,1e400,5</range>"), "bad number \"1e400" + bad},
        {slice("<range>0,30,60,9O</range>"), "bad number \"9O" + bad},
        // Number children convert while the file is read.
        {"<channelmix id=\"e\" source=\"in\"><channelmixchannel><red>12,5</red></channelmixchannel></channelmix>",
         "read: read failed: bad number \"12,5\" in <red>"},
        {slice("<saturation>inf</saturation>"), "read: read failed: bad number \"inf\" in <saturation>"},
        // Required sources.
        {"<blend id=\"e\" source2=\"in\"/>", "stylet \"s\": <blend id=\"e\"> has no source1"},
        {"<blend id=\"e\" source1=\"in\" mask=\"in\"/>", "stylet \"s\": <blend id=\"e\"> has no source2"},
        {"<blend id=\"e\" source1=\"in\" source2=\"in\" mask=\"m\"/>",
         "stylet \"s\": <blend id=\"e\"> mask=\"m\" names no element"},
        {"<channelmix id=\"e\"/>", "stylet \"s\": <channelmix id=\"e\"> has no source"},
        {"<colorrange id=\"e\"/>", "stylet \"s\": <colorrange id=\"e\"> has no source"},
        {"<greymixer id=\"e\"/>", "stylet \"s\": <greymixer id=\"e\"> has no source"},
        {"<greythroughlab id=\"e\"/>", "stylet \"s\": <greythroughlab id=\"e\"> has no source"},
        {"<huesat id=\"e\"/>", "stylet \"s\": <huesat id=\"e\"> has no source"},
        {"<invert id=\"e\" source=\"\"/>", "stylet \"s\": <invert id=\"e\"> has no source"},
        {"<photofilter id=\"e\"/>", "stylet \"s\": <photofilter id=\"e\"> has no source"},
        {"<solidcolor id=\"e\"/>", "stylet \"s\": <solidcolor id=\"e\"> has no source"},
    };
    // The build is wrapped in a lambda so that messageOf can run it and hand back the error's
    // text. The comparison is of the whole message, so changing its wording means changing these
    // rows.
    for (const Case& c : cases)
        EXPECT_EQ(test::messageOf([&] { build(c.elements); }), c.expected) << c.elements;
    // A blend needs no mask.
    EXPECT_EQ(heldBy("<blend id=\"e\" source1=\"in\" source2=\"in\"/>"), " mode=0 amount=0");
}

TEST_F(ColorFilterElementsTest, EachFilterPrintsWhatItsElementRead)
{
    // The stylet's <in> adds no node of its own to the printed text: a filter reading "in" prints
    // the source that was given to the builder.
    const std::string in = "SourceNamed(\"input\")";
    // A knob prints as its name, its range, its shown range and its value in shown units, so an
    // amount of 0.25 appears as {0:1,0:100=25}. Sources print nested inside the filter, and one
    // used twice, like "g" as source2 and mask, prints twice. In the first two rows "e" names an
    // element that comes after it, so references must resolve regardless of order. ColorRange
    // prints its type but not its knobs.
    const Case cases[] = {
        {"<blend id=\"e\" source1=\"in\" source2=\"g\" mask=\"g\"><mode>screen</mode><amount>0.25</amount></blend>"
         "<greythroughlab id=\"g\" source=\"in\"/>",
         "Blend(\"s/e\", flavor=SCREEN, strength=\"amount\":{0:1,0:100=25}, src1=" + in +
             ", src2=GreyThroughLab(\"s/g\", src=" + in + "), mask=GreyThroughLab(\"s/g\", src=" + in + "))"},
        {"<channelmix id=\"e\" source=\"i\"/><invert id=\"i\" source=\"in\"/>",
         "ChannelMix(\"s/e\", src=Invert(\"s/i\", src=" + in + "))"},
        {"<colorrange id=\"e\" source=\"in\" color_type=\"lab\"/>",
         "ColorRange(\"s/e\", color_type=1, type=RGB8, src=" + in + ")"},
        {"<greymixer id=\"e\" source=\"in\"><red>0.5</red><blue>0.25</blue></greymixer>",
         "GreyMixer(\"s/e\", redAmount=\"red\":{0:1,0:100=50}\", greenAmount=\"green\":{0:1,0:100=0}\", "
         "blueAmount=\"blue\":{0:1,0:100=25}, src=" + in + ")"},
        {"<huesat id=\"e\" source=\"in\"><slice><range>10,20,30,40</range><saturation>0.5</saturation></slice>"
         "</huesat>",
         "HueSat(\"s/e\", (\"featherLow\":{0:360,0:360=10},\"sliceLow\":{0:360,0:360=20},"
         "\"sliceHigh\":{0:360,0:360=30},\"featherHigh\":{0:360,0:360=40})[\"hue\":{0:360,0:360=0},"
         "\"saturation\":{0:1,0:100=50},\"lightness\":{0:1,0:100=0}], src=" + in + ")"},
        {"<photofilter id=\"e\" source=\"in\"><green>128</green><amount>0.3</amount></photofilter>",
         "PhotoFilter(\"s/e\", src=" + in + " red=\"red\":{0:255,0:255=255} green=\"green\":{0:255,0:255=128}"
         " blue=\"blue\":{0:255,0:255=255} amount=\"amount\":{0:1,0:100=30})"},
        {"<solidcolor id=\"e\" source=\"in\"><red>20</red></solidcolor>",
         "SolidColor(\"s/e\", redAmount=\"red\":{0:255,0:255=20}\", greenAmount=\"green\":{0:255,0:255=0}\", "
         "blueAmount=\"blue\":{0:255,0:255=0}, src=" + in + ")"},
    };
    for (const Case& c : cases) {
        // A new stream for each row, so the text of one filter doesn't run into the next.
        std::ostringstream os;
        build(c.elements).sourceNode("e")->print(os);
        EXPECT_EQ(os.str(), c.expected) << c.elements;
    }
}

TEST_F(ColorFilterElementsTest, ElementsWriteBackTheirIdAndSources)
{
    // "e" takes its source from "a", which is declared after it, so writing back must keep the
    // file's order and not the order in which the nodes depend on each other.
    build("<blend id=\"e\" source1=\"a\" source2=\"in\"/><huesat id=\"a\" source=\"in\"><slice><range>1,2,3,4</range></slice></huesat>");
    const util::xml::Node& nodes = *doc_->styletNodes().at(0)->firstNamed("nodes");
    std::ostringstream os;
    // Only opening tags are written, for the elements and their direct children. The <range>
    // inside the slice lies one level deeper and so isn't in the expected text.
    for (const util::xml::Node& element : nodes.children) {
        element.printOpen(os, "");
        for (const util::xml::Node& child : element.children)
            child.printOpen(os, " ");
    }
    // The blend writes mask="" although the file gave it no mask. The empty attribute means the
    // same as none when it is read again.
    EXPECT_EQ(os.str(), "<in id=\"in\"/>\n<blend id=\"e\" source1=\"a\" source2=\"in\" mask=\"\">\n"
                        "<huesat id=\"a\" source=\"in\">\n <slice>\n<out source=\"in\"/>\n");
    EXPECT_EQ(held(ngb_->sourceNode("a")),
              " [featherLow=1 sliceLow=2 sliceHigh=3 featherHigh=4 hue=0 saturation=0 lightness=0] amount=1");
    // A clone of the document builds the same filters.
    const std::unique_ptr<util::xml::Node> copy = doc_->clone();
    // The clone comes back as a plain node, so this cast also checks that its children kept their
    // own types; a copy that lost them would give null here. The pointer leads into `copy`, which
    // must outlive it.
    const auto* stylet = dynamic_cast<const StyletNode*>(copy->firstNamed("stylet"));
    ASSERT_TRUE(stylet);
    // The last argument is null where the fixture passes its document: the elements of this stylet
    // build without one. The knobs are still those of the original stylet.
    NodeGraphBuilder again(makeSourceNamed("input"), "s", knobs_, nullptr);
    again.build(*stylet);
    EXPECT_EQ(held(again.sourceNode("a")), held(ngb_->sourceNode("a")));
}

// A stylet of every colour element, read from a file and rendered by the engine's graph
// runner, equals the same filters put together by hand.
class ColorFilterStyletRenderTest : public test::PixelFilterTest {
protected:
    static Knob literal(const Knob& dflt, double x)
    {
        // The value is changed through a pointer, so the knob is cloned first to leave the
        // caller's default as it was. knob_cast gives a pointer to const, hence the const cast. x
        // is in range units, so half of a 0 to 1 knob is 0.5, not 50.
        Knob k = dflt.clone();
        boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(k))->setFromRange(x);
        return k;
    }

    // The stylet's graph by hand, over `in`.
    static PixelNodePtr byHand(const PixelNodePtr& in, const Knob& mixture)
    {
        // Four paths start at `in`: invert then grey through lab; grey mixer, photo filter,
        // channel mix and hue/saturation in a row; a solid colour; and a colour range. The first
        // blend joins the long path with the solid colour, masked by the range, and the second
        // lays the lab path over that. The ids needn't match the stylet's, because only pixels are
        // compared.
        const auto inv = boost::make_shared<Invert>("r/inv", in);
        const auto lab = boost::make_shared<GreyThroughLab>("r/lab", inv);
        GreyMixerParams gm;
        gm.red = literal(gm.red, 0.3);
        gm.green = literal(gm.green, 0.59);
        gm.blue = literal(gm.blue, 0.11);
        gm.constant = literal(gm.constant, 10);
        const auto grey = boost::make_shared<GreyMixer>(gm, in);
        // Red is left at its default of 255, as the stylet's photofilter has no <red> child. A
        // value left out on one side must be left out on the other as well.
        PhotoFilterParams pf;
        pf.green = literal(pf.green, 128);
        pf.blue = literal(pf.blue, 0);
        pf.amount = literal(pf.amount, 0.6);
        const auto photo = boost::make_shared<PhotoFilter>(pf, grey);
        ChannelMixParams cm;
        MixerChannelDef row;
        // Mode 2 is the number that <mode>blue</mode> gives. The row's other knobs stay 0, so this
        // row draws on red alone.
        row.mode = 2;
        row.red = literal(row.red, 1);
        cm.channels = {row};
        const auto mix = boost::make_shared<ChannelMix>(cm, photo);
        HueSatParams hs;
        SliceDef s;
        // defaultKnob takes its last number in shown units, unlike literal() above. For the
        // degrees the two scales are the same, but the saturation of 50 is the file's 0.5 and the
        // lightness of -20 is its -0.2, below the knob's range and kept as it is.
        s.featherLow = defaultKnob("featherLow", 0, 360, 0, 360, 260);
        s.sliceLow = defaultKnob("sliceLow", 0, 360, 0, 360, 290);
        s.sliceHigh = defaultKnob("sliceHigh", 0, 360, 0, 360, 310);
        s.featherHigh = defaultKnob("featherHigh", 0, 360, 0, 360, 340);
        s.hue = defaultKnob("hue", 0, 360, 0, 360, 40);
        s.saturation = defaultKnob("saturation", 0, 1, 0, 100, 50);
        s.lightness = defaultKnob("lightness", 0, 1, 0, 100, -20);
        hs.slices = {s};
        const auto huesat = boost::make_shared<HueSat>(hs, mix);
        SolidColorParams sc;
        sc.red = literal(sc.red, 20);
        sc.green = literal(sc.green, 200);
        sc.blue = literal(sc.blue, 90);
        const auto fill = boost::make_shared<SolidColor>(sc, in);
        // Colour type, output mode and the l, a and b knobs keep their defaults, matching the
        // stylet's element, which sets none of them.
        ColorRangeParams cr;
        cr.red = literal(cr.red, 200);
        cr.green = literal(cr.green, 50);
        cr.blue = literal(cr.blue, 50);
        cr.threshval = literal(cr.threshval, 60);
        cr.fuzzy = literal(cr.fuzzy, 40);
        const auto range = boost::make_shared<ColorRange>(cr, in);
        BlendParams b1;
        // 13 is "multiply" in the stylet and 17, below, is "screen". The arguments after the
        // parameters are source1, source2 and mask.
        b1.mode = 13;
        b1.amount = literal(b1.amount, 0.8);
        const auto blend1 = boost::make_shared<Blend>(b1, huesat, fill, range);
        BlendParams b2;
        b2.mode = 17;
        // The stylet's own knob is used here in place of a literal, as <amount source="mixture"/>
        // does. The null mask that follows stands for the mask the second blend doesn't have.
        b2.amount = mixture;
        return boost::make_shared<Blend>(b2, blend1, lab, ConstPixelNodePtr());
    }

    // Holds the stylet files that the tests write. As a fixture member it lasts for the whole
    // test, longer than the reading of those files.
    test::ScratchFolder folder;
};

TEST_F(ColorFilterStyletRenderTest, AStyletOfEveryColourElementRendersAsTheFiltersByHand)
{
    // The same graph as byHand(), with the numbers in range units. All the elements lead to "b2",
    // so each has a part in the pixels that are compared.
    const std::string nodes =
        "<in id=\"in\"/>"
        "<invert id=\"inv\" source=\"in\"/><greythroughlab id=\"lab\" source=\"inv\"/>"
        "<greymixer id=\"grey\" source=\"in\"><red>0.3</red><green>0.59</green><blue>0.11</blue>"
        "<constant>10</constant></greymixer>"
        "<photofilter id=\"photo\" source=\"grey\"><green>128</green><blue>0</blue><amount>0.6</amount>"
        "</photofilter>"
        "<channelmix id=\"mix\" source=\"photo\"><channelmixchannel><mode>blue</mode><red>1</red>"
        "</channelmixchannel></channelmix>"
        "<huesat id=\"hs\" source=\"mix\"><slice><range>260,290,310,340</range><hue>40</hue>"
        "<saturation>0.5</saturation><lightness>-0.2</lightness></slice></huesat>"
        "<solidcolor id=\"fill\" source=\"in\"><red>20</red><green>200</green><blue>90</blue></solidcolor>"
        "<colorrange id=\"range\" source=\"in\"><red>200</red><green>50</green><blue>50</blue>"
        "<threshval>60</threshval><fuzzy>40</fuzzy></colorrange>"
        "<blend id=\"b1\" source1=\"hs\" source2=\"fill\" mask=\"range\"><mode>multiply</mode>"
        "<amount>0.8</amount></blend>"
        "<blend id=\"b2\" source1=\"b1\" source2=\"lab\"><mode>screen</mode><amount source=\"mixture\"/></blend>"
        "<out source=\"b2\"/>";
    // "mixture" is 45 on a shown scale of 0 to 100, so the last blend has an amount of 0.45.
    const std::string text = test::styletFile(
        {test::stylet("colour", "Colour", test::numberKnob("mixture", "Mixture", 0, 1, 0, 100, 45), nodes)});
    const BlueprintPtr bp = test::blueprintOfFile(folder.path("colour.stylet"), text, "colour");
    ASSERT_TRUE(bp);
    // Both graphs take their knobs from this one set, so the blend made by hand has the same
    // "mixture" as the stylet's.
    const KnobGroupVector groups = bp->knobGroups();

    // A fixed seed gives the same pixels on each run, so a mismatch can be reproduced. The
    // generator carries on from one depth to the next.
    std::mt19937 rng(7);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer image = test::randomPixels(rng, 37, 23, cm);
        const test::PixelBuffer got = run(bp->buildGraph(groups, source(image, cm))->root());
        // byHand() builds over the node that atLookDepth passes to the lambda, not directly over
        // the source. The comparison with the stylet's graph holds for filters built at that
        // depth.
        const test::PixelBuffer want = run(test::atLookDepth(
            source(image, cm), [&](const PixelNodePtr& in) { return byHand(in, groups.at(0).find("mixture")); }));
        EXPECT_EQ(got.samples, want.samples) << cm;
        // Equality alone would also hold if both graphs passed the image through untouched; this
        // rules that out.
        EXPECT_NE(got.samples, image.samples) << cm;
    }
}

// Numbers from a file may be anything finite: every colour element renders with its
// knobs far out of range, and a mask-mode colour range is refused with a message.
TEST_F(ColorFilterStyletRenderTest, FarOutNumbersRenderAndAMaskModeColourRangeIsRefused)
{
    std::string nodes = "<in id=\"in\"/>";
    std::string previous = "in";
    // Appends an element and remembers its id in `previous`, so the next call can chain onto it.
    // The caller's attribute text is put together before the call and so still names the element
    // before.
    const auto add = [&](const std::string& element, const std::string& id, const std::string& attributes,
                         const std::string& children) {
        nodes += "<" + element + " id=\"" + id + "\" " + attributes + ">" + children + "</" + element + ">";
        previous = id;
    };
    for (const char* x : {"1e300", "-1e300"}) {
        const std::string n = x;
        // Gives one child for each name, all with the same number, such as <red>1e300</red>.
        const auto knobs = [&](std::initializer_list<const char*> names) {
            std::string children;
            for (const char* name : names)
                children += std::string("<") + name + ">" + n + "</" + name + ">";
            return children;
        };
        // The suffix is the number's first character, "1" or "-", which keeps the ids of the two
        // rounds apart: "g1" and "g-". `start` is "in" in the first round and the last blend of
        // that round, "m1", in the second.
        const std::string start = previous, sfx = n.substr(0, 1);
        add("greymixer", "g" + sfx, "source=\"" + start + "\"", knobs({"red", "green", "blue", "constant"}));
        add("photofilter", "p" + sfx, "source=\"" + previous + "\"", knobs({"red", "green", "blue", "amount"}));
        add("channelmix", "c" + sfx, "source=\"" + previous + "\"",
            "<channelmixchannel><mode>green</mode>" + knobs({"red", "green", "blue", "constant"}) +
                "</channelmixchannel>");
        // Slice bounds are clamped into 0 to 360, so 1e300 becomes 360,360,0,360, with the bounds
        // out of order, and -1e300 becomes four zeros. The other knobs reach the filter far
        // outside their ranges.
        add("huesat", "h" + sfx, "source=\"" + previous + "\"",
            "<slice><range>" + n + "," + n + ",0," + n + "</range>" + knobs({"hue", "saturation", "lightness"}) +
                "</slice>" + knobs({"amount"}));
        add("colorrange", "r" + sfx, "source=\"" + start + "\"",
            knobs({"red", "green", "blue", "l", "a", "b", "threshval", "fuzzy"}));
        add("colorrange", "l" + sfx, "source=\"" + start + "\" color_type=\"lab\"",
            knobs({"red", "green", "blue", "l", "a", "b", "threshval", "fuzzy"}));
        add("solidcolor", "s" + sfx, "source=\"" + start + "\"", knobs({"red", "green", "blue"}));
        add("blend", "b" + sfx, "source1=\"h" + sfx + "\" source2=\"s" + sfx + "\" mask=\"r" + sfx + "\"",
            "<mode>overlay</mode>" + knobs({"amount"}));
        // This blend ties the round together: it reads "b", "g" and the lab range, and "b" reads
        // the hue/saturation chain, the solid colour and the other range. An element left out of
        // these links would not be rendered from the output.
        add("blend", "m" + sfx, "source1=\"b" + sfx + "\" source2=\"g" + sfx + "\" mask=\"l" + sfx + "\"",
            knobs({"amount"}));
    }
    const std::string file = folder.path("far.stylet");
    // Both stylets share one file. The output of "far" is `previous`, by now the last blend of the
    // second round, and "mask" is a single colour range in mask mode.
    test::writeText(file, test::styletFile({test::stylet("far", "", "", nodes + "<out source=\"" + previous + "\"/>"),
                                            test::stylet("mask", "", "",
                                                         "<in id=\"in\"/><colorrange id=\"r\" source=\"in\" "
                                                         "type=\"maskpixels\"/><out source=\"r\"/>")}));
    XmlBlueprintFactory factory;
    factory.addFile(file);
    // 1e300 is a finite double and so reads without failure, where 1e400 would not. The mask
    // stylet reads too, so its refusal can come only later.
    ASSERT_EQ(factory.readFailure(), "");
    std::mt19937 rng(3);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        // Each call draws a new image from the generator and builds a new graph over it at the
        // current depth, so the failure of one graph doesn't touch the other.
        const auto graph = [&](const char* id) {
            const BlueprintPtr bp = factory.getBlueprint(id);
            return bp->buildGraph(bp->knobGroups(), source(test::randomPixels(rng, 9, 5, cm), cm))->root();
        };
        // Only the absence of an error is checked here, not the pixels, since no expected image is
        // given for such numbers.
        EXPECT_EQ(failureOf(graph("far")), "no error") << cm;
        // The refusal comes when the graph is run, after reading and building have succeeded. Only
        // the end of the message is compared, so what stands before it may differ.
        EXPECT_THAT(failureOf(graph("mask")), ::testing::EndsWith(": ColorRange preflight can't handle the color mode 5"))
            << cm;
    }
}

} // namespace
} // namespace hm

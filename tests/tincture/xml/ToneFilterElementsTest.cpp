/*
 * Builds the tone filters (curves, levels, gradient and gradient map) from stylet XML and checks
 * what they print, how bad input fails and which pixels they render. The first fixture turns an
 * element with id "e" into its filter's printed text, so one string comparison covers its
 * settings, knobs and source. The second reads a complete stylet from a file and compares its
 * samples with the same graph assembled in C++, both driven by one strength knob.
 */
#include "MessageOf.h"
#include "tincture/NumberVal.h"
#include "tincture/PointListVal.h"
#include "tincture/nodes/filter/Blend.h"
#include "tincture/nodes/filter/Curves.h"
#include "tincture/nodes/filter/Gradient.h"
#include "tincture/nodes/filter/GradientMap.h"
#include "tincture/nodes/filter/Levels.h"
#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/nodes/filter/defaultKnob.h"
#include "tincture/stylet/StyletFixtures.h"
#include "tincture/xml/ElementGraphTest.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace hm {
namespace {

// One row of a table test: the XML placed in the stylet, and either the filter's printed text or
// the message of the failed build.
struct Case {
    std::string elements;
    std::string expected;
};

// How the fixture's input node prints when it stands as a filter's source.
const std::string kIn = "SourceNamed(\"input\")";

// What element "e" built: its filter's print, with a gradient map's definition.
class ToneFilterElementsTest : public test::ElementGraphTest {
protected:
    std::string printed(const std::string& elements, const std::string& knobs = "")
    {
        // The element under test must carry the id "e"; the others in a snippet, if present, just
        // support it.
        const PixelNodePtr node = build(elements, knobs).sourceNode("e");
        std::ostringstream os;
        node->print(os);
        // A gradient map's own print ends after its source, so its definition is appended here.
        // Without it the gradientdef rows would all print alike.
        if (const auto map = boost::dynamic_pointer_cast<const GradientMap>(node))
            os << " def=" << *map->definition();
        return os.str();
    }
};

// A definition prints its three channels separated by slashes, each as position,value knots joined
// by semicolons. This is the straight ramp from 0 at position 0 to 255 at position 4096, which a
// gradient uses when the stylet gives no colours.
const std::string kRamp = "(0,0;4096,255 / 0,0;4096,255 / 0,0;4096,255)";
// The straight line through (0, 0) and (255, 255), printed for a curve whose child is absent.
const std::string kIdentity = ":[(0, 0), (255, 255)]";

TEST_F(ToneFilterElementsTest, ElementsWithoutChildrenGiveTheirFiltersTheDefaults)
{
    // An absent child and an empty one differ. Levels without a levelschannel hold no channel,
    // while an empty levelschannel adds one with full ranges and a midtone of 1. Likewise an empty
    // gradientdef gives three channels without knots, not the default ramp, and an empty
    // gradientstop gives a knot at position 0 with value 0.
    const Case cases[] = {
        {"<curves id=\"e\" source=\"in\"/>", "Curves(\"s/e\", amount=\"amount\":{0:1,0:100=100}, rgb=\"rgb\"" +
                                                 kIdentity + ", r=\"red\"" + kIdentity + ", g=\"green\"" + kIdentity +
                                                 ", b=\"blue\"" + kIdentity + ", src=" + kIn + ")"},
        {"<levels id=\"e\" source=\"in\"/>", "Levels(\"s/e\", amount=\"amount\":{0:1,0:100=100}, src=" + kIn + ")"},
        {"<levels id=\"e\" source=\"in\"><levelschannel/></levels>",
         "Levels(\"s/e\", amount=\"amount\":{0:1,0:100=100}, 0:\"inputdark\":{0:255,0:255=0},"
         "\"inputlight\":{0:255,0:255=255}/\"outputdark\":{0:255,0:255=0},\"outputlight\":{0:255,0:255=255}/"
         "\"midtone\":{0:10,0:10=1}, src=" + kIn + ")"},
        {"<gradient id=\"e\" source=\"in\"/>",
         "Gradient(\"s/e\", gradientType=RADIAL, autoAngle=ANGLE_NULL, centerx=\"centerx\":{0:1,0:100=50}, "
         "centery=\"centery\":{0:1,0:100=50}, angle=\"angle\":{0:360,0:360=45}, scale=\"scale\":{0:3,0:300=100}, "
         "aspectfit=\"aspectfit\":{0:1,0:100=0}, gradientdef=" + kRamp + ", src=" + kIn + ")"},
        {"<gradientmap id=\"e\" source=\"in\"><gradientdef/></gradientmap>",
         "GradientMap(\"s/e\", src=" + kIn + ") def=( /  / )"},
        {"<gradientmap id=\"e\" source=\"in\"><gradientdef><gradientstop/></gradientdef></gradientmap>",
         "GradientMap(\"s/e\", src=" + kIn + ") def=(0,0 / 0,0 / 0,0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed(c.elements), c.expected) << c.elements;
}

TEST_F(ToneFilterElementsTest, ChildrenAttributesAndKnobsReachTheFilter)
{
    // Shown and actual ranges are both 0 to 255, so the bound value is 40. A bound setting keeps
    // this knob's name and range in the print: a curves amount prints as "k":{0:255,0:255=40},
    // although amount itself runs from 0 to 1.
    const std::string knobs = test::numberKnob("k", "", 0, 255, 0, 255, 40);
    // The amount child follows the channels and belongs to the whole filter. Its 0.5 prints as 50
    // in levelsHead.
    const auto levels = [](const std::string& channels) {
        return "<levels id=\"e\" source=\"in\">" + channels + "<amount>0.5</amount></levels>";
    };
    // Spells one channel in print order: input pair, output pair, midtone. The arguments are the
    // values expected after clamping, so an inputlight of 300 in the XML is passed here as 255.
    const auto level = [](double dark, double light, double outDark, double outLight, double mid) {
        std::ostringstream os;
        os << "\"inputdark\":{0:255,0:255=" << dark << "},\"inputlight\":{0:255,0:255=" << light
           << "}/\"outputdark\":{0:255,0:255=" << outDark << "},\"outputlight\":{0:255,0:255=" << outLight
           << "}/\"midtone\":{0:10,0:10=" << mid << "}";
        return os.str();
    };
    // Text for the channel with mode "Red" and an outputlight bound to k; the 31 characters
    // replaced are exactly the default outputlight knob. The number before a channel in the
    // expected print goes with its mode: 0 for a name that isn't recognised, such as "Red", then 1
    // for red, 2 for green and 3 for blue. The expected list runs by that number, so this channel,
    // third in the XML, is printed first.
    std::string boundLight = level(0, 255, 0, 255, 1);
    boundLight.replace(boundLight.find("\"outputlight\":{0:255,0:255=255}"), 31, "\"k\":{0:255,0:255=40}");
    const std::string levelsHead = "Levels(\"s/e\", amount=\"amount\":{0:1,0:100=50}";
    const std::string tail = ", src=" + kIn + ")";
    const auto gradientDef = [](const std::string& def) {
        return "<gradientmap id=\"e\" source=\"in\"><gradientdef>" + def + "</gradientdef></gradientmap>";
    };
    const std::string mapHead = "GradientMap(\"s/e\", src=" + kIn + ") def=";
    // The attribute text is pasted straight after the source attribute, so it has to begin with a
    // space.
    const auto gradient = [&](const std::string& attributes, const std::string& children) {
        return "<gradient id=\"e\" source=\"in\"" + attributes + ">" + children + "</gradient>";
    };
    // Covers the print up to the centre, which these rows leave at its default of 0.5, shown as
    // 50.
    const auto gradientHead = [](const std::string& type, const std::string& angle) {
        return "Gradient(\"s/e\", gradientType=" + type + ", autoAngle=" + angle +
               ", centerx=\"centerx\":{0:1,0:100=50}, centery=\"centery\":{0:1,0:100=50}, ";
    };
    // The remaining knobs at their defaults. The linear row writes them out itself because it
    // changes angle and scale; its scale of 2 prints as 200.
    const std::string gradientKnobs =
        "angle=\"angle\":{0:360,0:360=45}, scale=\"scale\":{0:3,0:300=100}, aspectfit=\"aspectfit\":{0:1,0:100=0}, "
        "gradientdef=";
    // The gradient's ramp changes only when rstart and rend are both given: 40 and 200 give
    // 0,40;4096,200, while rstart alone keeps the default ramp. In the first gradientdef row the
    // second stop has both rgb 100 and red 10, and all three channels end at 100. Its pos names
    // knob k but stays at the literal 4096, so a stop's position can't be bound.
    const Case cases[] = {
        // Curve points in text order; trailing and empty pieces skipped, fields after the
        // second ignored; amount a knob.
        {"<curves id=\"e\" source=\"in\"><red>0,0;128,160;255,255;</red><blue>0,255,7;;</blue>"
         "<amount source=\"k\"/></curves>",
         "Curves(\"s/e\", amount=\"k\":{0:255,0:255=40}, rgb=\"rgb\"" + kIdentity +
             ", r=\"red\":[(0, 0), (128, 160), (255, 255)], g=\"green\"" + kIdentity + ", b=\"blue\":[(0, 255)]" +
             tail},
        // Channels in document order whatever their modes; literal levels clamped into
        // 0 .. 255, a stylet knob kept as it is, the midtone never clamped.
        {levels("<levelschannel><mode>red</mode><inputdark>20</inputdark><midtone>1.5</midtone></levelschannel>"
                "<levelschannel><mode>blue</mode><inputlight>300</inputlight><outputdark>-5</outputdark>"
                "<midtone>12</midtone></levelschannel>"
                "<levelschannel><mode>Red</mode><outputlight source=\"k\">9</outputlight></levelschannel>"
                "<levelschannel><mode>green</mode><inputdark source=\"nosuchknob\">1e300</inputdark>"
                "</levelschannel>"),
         levelsHead + ", 0:" + boundLight + ", 1:" + level(20, 255, 0, 255, 1.5) + ", 2:" +
             level(255, 255, 0, 255, 1) + ", 3:" + level(0, 255, 0, 255, 12) + tail},
        // The type attribute and autoangle compared exactly, the type kept otherwise.
        {gradient(" gradient_type=\"linear\"", "<autoangle>long</autoangle><angle>90</angle><scale>2</scale>"),
         gradientHead("LINEAR", "LONG") +
             "angle=\"angle\":{0:360,0:360=90}, scale=\"scale\":{0:3,0:300=200}, aspectfit=\"aspectfit\":{0:1,0:100=0}"
             ", gradientdef=" + kRamp + tail},
        {gradient(" gradient_type=\"LINEAR\"", "<autoangle>Long</autoangle>"),
         gradientHead("RADIAL", "ANGLE_NULL") + gradientKnobs + kRamp + tail},
        {gradient(" gradient_type=\"diamond\"", "<autoangle>corner</autoangle><rstart>40</rstart>"),
         gradientHead("DIAMOND", "CORNER") + gradientKnobs + kRamp + tail},
        {gradient("", "<autoangle>short</autoangle><rstart>40</rstart><rend>200</rend>"),
         gradientHead("RADIAL", "SHORT") + gradientKnobs + "(0,40;4096,200 / 0,40;4096,200 / 0,40;4096,200)" + tail},
        // A gradientdef wins over rstart and rend; only the first counts.
        {gradient("", "<rstart>40</rstart><rend>200</rend><gradientdef><gradientstop><rgb>9</rgb></gradientstop>"
                      "</gradientdef><gradientdef/>"),
         gradientHead("RADIAL", "ANGLE_NULL") + gradientKnobs + "(0,9 / 0,9 / 0,9)" + tail},
        // Stops: rgb over the channels, midpoint 0.5 by default, smoothness halved.
        {gradientDef("<smoothness>1</smoothness><gradientstop><pos>0</pos><red>10</red><green>20</green>"
                     "<blue>30</blue></gradientstop><gradientstop><pos source=\"k\">4096</pos><rgb>100</rgb>"
                     "<red>10</red><midpoint>0.25</midpoint></gradientstop>"),
         mapHead + "(0,10;4096,100^25:100 / 0,20;4096,100^25:100 / 0,30;4096,100^25:100)"},
        {gradientDef("<reverse>1</reverse><gradientstop><pos>100</pos><rgb>5</rgb></gradientstop>") +
             "<gradientdef><gradientstop><rgb>7</rgb></gradientstop></gradientdef>",
         mapHead + "(100,5 / 100,5 / 100,5)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed(c.elements, knobs), c.expected) << c.elements;
}

TEST_F(ToneFilterElementsTest, MalformedPointsAndMissingPartsFailTheBuildNamingTheElement)
{
    // A valid rgb curve comes first, so the error must come from red and the message must name it.
    const auto curves = [](const std::string& red) {
        return "<curves id=\"e\" source=\"in\"><rgb>0,0;255,255</rgb><red>" + red + "</red></curves>";
    };
    const std::string where = "stylet \"s\": <curves id=\"e\"> red";
    // The tail of a message, starting with the quote that closes the rejected text. Rows put the
    // opening and the text in front of it; for "128," the text is empty and the message shows a
    // pair of quotes with nothing between.
    const std::string bad = "\" in " + where + " curve point";
    // A piece without a comma has too few numbers, while "128," has two fields of which the second
    // is empty, hence the different messages. Spaces are not trimmed on either side of a number. A
    // red child without points is an error, unlike an absent one, which gives the straight line.
    const Case cases[] = {
        {curves("0,0;128;255,255"), where + ": curve point \"128\" has fewer than two numbers"},
        {curves("0,0;255"), where + ": curve point \"255\" has fewer than two numbers"},
        {curves(""), where + ": curve has no points"},
        {curves(";;"), where + ": curve has no points"},
        {curves("0,0;128,"), "bad number \"" + bad},
        {curves("0,0;,5"), "bad number \"" + bad},
        {curves("0, 0"), "bad number \" 0" + bad},
        {curves("0,nan"), "bad number \"nan" + bad},
        {curves("1e400,0"), "bad number \"1e400" + bad},
        {curves("0,0 ;255,255"), "bad number \"0 " + bad},
        {"<gradientmap id=\"e\" source=\"in\"/>", "stylet \"s\": <gradientmap id=\"e\"> has no gradientdef"},
        // Number children convert while the file is read.
        {"<levels id=\"e\" source=\"in\"><levelschannel><midtone>1,5</midtone></levelschannel></levels>",
         "read: read failed: bad number \"1,5\" in <midtone>"},
        {"<gradientmap id=\"e\" source=\"in\"><gradientdef><gradientstop><pos>x</pos></gradientstop></gradientdef>"
         "</gradientmap>",
         "read: read failed: bad number \"x\" in <pos>"},
        // Required sources.
        {"<curves id=\"e\"/>", "stylet \"s\": <curves id=\"e\"> has no source"},
        {"<levels id=\"e\" source=\"\"/>", "stylet \"s\": <levels id=\"e\"> has no source"},
        {"<gradient id=\"e\" source=\"nothing\"/>", "stylet \"s\": <gradient id=\"e\"> source=\"nothing\" names no element"},
        {"<gradientmap id=\"e\"><gradientdef/></gradientmap>", "stylet \"s\": <gradientmap id=\"e\"> has no source"},
    };
    // Each row compares the whole message, so a change in wording, in the order of the checks or
    // in the element named shows up here.
    for (const Case& c : cases)
        EXPECT_EQ(test::messageOf([&] { build(c.elements); }), c.expected) << c.elements;
}

TEST_F(ToneFilterElementsTest, ElementsWriteBackWhatTheyRead)
{
    // One gradient names its type and the next leaves it out, to show what is written for each.
    build("<curves id=\"c\" source=\"in\"/><levels id=\"l\" source=\"c\"/>"
          "<gradient id=\"g\" source=\"l\" gradient_type=\"reflected\"/><gradient id=\"r\" source=\"g\"/>"
          "<gradientmap id=\"m\" source=\"r\"><gradientdef/></gradientmap>");
    std::ostringstream os;
    for (const util::xml::Node& element : doc_->styletNodes().at(0)->firstNamed("nodes")->children)
        element.printOpen(os, "");
    // The type is written as its upper-case name, and the gradient without the attribute gets
    // gradient_type="RADIAL". The two spaces in front of it are part of the expected text.
    EXPECT_EQ(os.str(), "<in id=\"in\"/>\n<curves id=\"c\" source=\"in\">\n<levels id=\"l\" source=\"c\">\n"
                        "<gradient id=\"g\" source=\"l\"  gradient_type=\"REFLECTED\">\n"
                        "<gradient id=\"r\" source=\"g\"  gradient_type=\"RADIAL\">\n"
                        "<gradientmap id=\"m\" source=\"r\">\n<out source=\"in\"/>\n");
    // Each definition is made afresh for every build.
    const auto map = boost::dynamic_pointer_cast<const GradientMap>(ngb_->sourceNode("m"));
    // No document is needed here: a gradient map's definition comes from its own child, not from a
    // lookup in the file's luts.
    NodeGraphBuilder again(makeSourceNamed("input"), "s", knobs_, nullptr);
    again.build(*doc_->styletNodes().at(0));
    // Compares pointers, not contents, which are the same. The first map is still held, so its
    // definition can't be freed and its address reused by the second build.
    EXPECT_NE(boost::dynamic_pointer_cast<const GradientMap>(again.sourceNode("m"))->definition(),
              map->definition());
}

// A stylet of every tone element (and a blend to show the gradient and the map at once), read from a file and rendered by the engine's graph
// runner, equals the same filters put together by hand.
class ToneFilterStyletRenderTest : public test::PixelFilterTest {
protected:
    static Curve curve(std::initializer_list<CurveKnot> knots)
    {
        // 0.25 is what a smoothness of 0.5 in the stylet becomes, since the element halves it.
        Curve c(0.25, GradientDef::kXScale, GradientDef::kYScale);
        for (const CurveKnot& k : knots)
            c.addKnot(k);
        return c;
    }

    // The C++ twin of the stylet in the test below; the two must be changed together. The strength
    // knob is passed in rather than made here, so that both graphs use the same one.
    static PixelNodePtr byHand(const PixelNodePtr& in, const Knob& strength)
    {
        CurvesParams cp;
        cp.rgb = Knob("rgb", "", PointListVal({{0, 10}, {128, 150}, {255, 240}}));
        cp.red = Knob("red", "", PointListVal({{0, 0}, {255, 200}}));
        // The stylet has no green child, so this is the straight line such a curve defaults to.
        cp.green = Knob("green", "", PointListVal({{0, 0}, {255, 255}}));
        cp.blue = Knob("blue", "", PointListVal({{0, 40}, {255, 255}}));
        cp.amount = strength;
        const auto curves = boost::make_shared<Curves>(cp, in);
        LevelsParams lp;
        LevelsChannelDef ch;
        // 2 is the number for the mode "green".
        ch.mode = 2;
        ch.inputdark = defaultKnob("inputdark", 0, 255, 0, 255, 30);
        ch.inputlight = defaultKnob("inputlight", 0, 255, 0, 255, 255);  // 400 clamped
        ch.midtone = defaultKnob("midtone", 0, 10, 0, 10, 1.6);
        ch.outputlight = defaultKnob("outputlight", 0, 255, 0, 255, 230);
        // The stylet leaves outputdark out; 0 is its default.
        ch.outputdark = defaultKnob("outputdark", 0, 255, 0, 255, 0);
        lp.channels = {ch};
        lp.amount = test::literalKnob(lp.amount, 0.9);
        const auto levels = boost::make_shared<Levels>(lp, curves);
        // One curve per channel, red, green, blue, gathered from the two stops. The first stop has
        // no pos and so sits at 0. The midpoint of 0.3 belongs to the second stop and is repeated
        // in each channel's last knot.
        GradientDef def;
        def.setGradient(0, curve({{0, 0}, {4096, 255, 0.3}}));
        def.setGradient(1, curve({{0, 50}, {4096, 255, 0.3}}));
        def.setGradient(2, curve({{0, 255}, {4096, 0, 0.3}}));
        const auto map = boost::make_shared<GradientMap>("r/map", levels);
        // The constructor takes just the source; the definition arrives through this call, which
        // therefore has to come before the map is rendered.
        map->plumb(levels, boost::make_shared<const GradientDef>(def));
        GradientParams gp;
        gp.centerx = test::literalKnob(gp.centerx, 0.3);
        gp.scale = test::literalKnob(gp.scale, 0.5);
        // The ramp that rstart 40 and rend 200 stand for. It has no smoothing, unlike the map's
        // curves, and all three channels share it.
        Curve ramp(0, GradientDef::kXScale, GradientDef::kYScale);
        ramp.addKnot({0, 40});
        ramp.addKnot({4096, 200});
        for (int c = 0; c < 3; ++c)
            gp.gradientDef.setGradient(c, ramp);
        const auto gradient = boost::make_shared<Gradient>(gp, map);
        BlendParams bp;
        // 13 is what the mode "multiply" reads as.
        bp.mode = 13;
        bp.amount = test::literalKnob(bp.amount, 0.5);
        // The map feeds the blend twice, directly as source1 and through the gradient as source2.
        // The last argument stays empty because the stylet's blend names no further source.
        return boost::make_shared<Blend>(bp, map, gradient, ConstPixelNodePtr());
    }

    test::ScratchFolder folder;
};

TEST_F(ToneFilterStyletRenderTest, AStyletOfEveryToneElementRendersAsTheFiltersByHand)
{
    // Several children are there for their edge cases: the red curve ends in a semicolon, the
    // inputlight of 400 has to be clamped to 255, and the green curve and outputdark are absent.
    // Each must come out as the plain value written in byHand.
    const std::string nodes =
        "<in id=\"in\"/>"
        "<curves id=\"cv\" source=\"in\"><rgb>0,10;128,150;255,240</rgb><red>0,0;255,200;</red>"
        "<blue>0,40;255,255</blue><amount source=\"strength\"/></curves>"
        "<levels id=\"lv\" source=\"cv\"><levelschannel><mode>green</mode><inputdark>30</inputdark>"
        "<inputlight>400</inputlight><midtone>1.6</midtone><outputlight>230</outputlight></levelschannel>"
        "<amount>0.9</amount></levels>"
        "<gradientmap id=\"map\" source=\"lv\"><gradientdef><smoothness>0.5</smoothness>"
        "<gradientstop><red>0</red><green>50</green><blue>255</blue></gradientstop>"
        "<gradientstop><pos>4096</pos><midpoint>0.3</midpoint><red>255</red><green>255</green><blue>0</blue>"
        "</gradientstop></gradientdef></gradientmap>"
        "<gradient id=\"gr\" source=\"map\"><centerx>0.3</centerx><scale>0.5</scale><rstart>40</rstart>"
        "<rend>200</rend></gradient>"
        "<blend id=\"b\" source1=\"map\" source2=\"gr\"><mode>multiply</mode><amount>0.5</amount></blend>"
        "<out source=\"b\"/>";
    // The strength knob shows 70 on 0 to 100 and gives the curves an amount of 0.7.
    const std::string text = test::styletFile(
        {test::stylet("tone", "Tone", test::numberKnob("strength", "Strength", 0, 1, 0, 100, 70), nodes)});
    const BlueprintPtr bp = test::blueprintOfFile(folder.path("tone.stylet"), text, "tone");
    ASSERT_TRUE(bp);
    // Fetched once and used for both graphs, so the strength knob found below is the one the
    // stylet's graph is built with.
    const KnobGroupVector groups = bp->knobGroups();
    std::mt19937 rng(11);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer image = test::randomPixels(rng, 37, 23, cm);
        const test::PixelBuffer got = run(bp->buildGraph(groups, source(image, cm))->root());
        // The depth helper calls its function with the input node alone, so the lambda supplies
        // the knob as byHand's second argument.
        const test::PixelBuffer want = run(test::atLookDepth(
            source(image, cm), [&](const PixelNodePtr& in) { return byHand(in, groups.at(0).find("strength")); }));
        EXPECT_EQ(got.samples, want.samples) << cm;
        // Shows that the filters did change the image; otherwise two graphs that do nothing would
        // also agree.
        EXPECT_NE(got.samples, image.samples) << cm;
    }
}

} // namespace
} // namespace hm

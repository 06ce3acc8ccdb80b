/*
 * Checks the elements whose filters look at neighbouring pixels, from stylet text to rendered
 * picture. The first tests build small graphs around an element with id "e" and compare the
 * parameters its filter holds, the error a bad element raises, the filter's printed form and the
 * element's written form. The render tests go through a real file and the blueprint factory, and
 * run the graph on random pictures at 8 and 16 bits. One compares the pixels with a chain of
 * filters made by hand, the other feeds in huge numbers and asks that rendering does not fail.
 */
#include "MessageOf.h"
#include "tincture/XmlBlueprintFactory.h"
#include "tincture/nodes/filter/Blur.h"
#include "tincture/nodes/filter/FindEdges.h"
#include "tincture/nodes/filter/HighPass.h"
#include "tincture/nodes/filter/MedianBlur.h"
#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/nodes/filter/RadialBlur.h"
#include "tincture/nodes/filter/ReduceNoise.h"
#include "tincture/nodes/filter/SurfaceBlur.h"
#include "tincture/nodes/filter/Threshold.h"
#include "tincture/nodes/filter/UnsharpMask.h"
#include "tincture/nodes/filter/VariableBlur.h"
#include "tincture/nodes/filter/defaultKnob.h"
#include "tincture/stylet/StyletFixtures.h"
#include "tincture/xml/ElementGraphTest.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <sstream>

namespace hm {
namespace {

constexpr auto numbers = test::knobNumbers;
constexpr auto literal = test::literalKnob;

// Everything a neighbourhood filter holds besides its name and sources, as it reads it.
std::string held(const PixelNodePtr& node)
{
    const auto type = [](std::int32_t t) { return " type=" + std::to_string(t); };
    // The casts are tried one after another and the first that fits writes the text. The layout
    // has to match the expected strings in the tables below: a type or mode first, where the
    // filter has one, then each knob as name=value in the order listed here. A bound knob appears
    // under the stylet knob's name, as in " k=0.4", which is how a test tells a binding from a
    // literal. A filter with new parameters needs its own branch, or it ends at the empty string.
    if (const auto f = boost::dynamic_pointer_cast<const Blur>(node))
        return type(f->params.radiusType) + numbers({&f->params.radius, &f->params.bluriters});
    if (const auto f = boost::dynamic_pointer_cast<const HighPass>(node))
        return numbers({&f->params.brightness});
    if (const auto f = boost::dynamic_pointer_cast<const UnsharpMask>(node))
        return numbers({&f->params.threshval, &f->params.amount});
    if (const auto f = boost::dynamic_pointer_cast<const Threshold>(node))
        return numbers({&f->params.threshval});
    if (const auto f = boost::dynamic_pointer_cast<const RadialBlur>(node))
        return numbers({&f->params.amount, &f->params.centerx, &f->params.centery});
    if (const auto f = boost::dynamic_pointer_cast<const VariableBlur>(node))
        return numbers({&f->params.radius});
    if (const auto f = boost::dynamic_pointer_cast<const ReduceNoise>(node))
        return " mode=" + std::to_string(f->params.mode) + numbers({&f->params.amount});
    if (const auto f = boost::dynamic_pointer_cast<const MedianBlur>(node))
        return type(f->params.radiusType) + numbers({&f->params.radius, &f->params.threshval, &f->params.levelstep});
    if (const auto f = boost::dynamic_pointer_cast<const SurfaceBlur>(node))
        return " mode=" + std::to_string(f->params.mode) + type(f->params.radiusType) +
               numbers({&f->params.radius, &f->params.threshval, &f->params.levelstep});
    return "";  // FindEdges: a name only
}

using NeighbourhoodElementsTest = test::HeldElementGraphTest<held>;

// The input is always stylet text; what it is compared with depends on the test: the held
// parameters, an error message or the printed filter.
struct Case {
    std::string elements;
    std::string expected;
};

TEST_F(NeighbourhoodElementsTest, ElementsWithoutChildrenGiveTheirFiltersTheDefaults)
{
    // Each row gives the element, the filter class it must make and the parameters that filter
    // holds. Both submedianblur and surfaceblur make a SurfaceBlur with the same defaults, while
    // medianblur makes a filter of its own that starts at radius 0.1 and not at 0.
    const test::DefaultCase cases[] = {
        {"<blur id=\"e\" source=\"in\"/>", "Blur", " type=0 radius=0 bluriters=3"},
        {"<findedges id=\"e\" source=\"in\"/>", "FindEdges", ""},
        {"<highpass id=\"e\" source1=\"in\" source2=\"in\"/>", "HighPass", " brightness=127"},
        {"<medianblur id=\"e\" source=\"in\"/>", "MedianBlur", " type=0 radius=0.1 threshval=0 levelstep=1"},
        {"<radialblur id=\"e\" source=\"in\"/>", "RadialBlur", " amount=0.1 centerx=0.5 centery=0.5"},
        {"<reducenoise id=\"e\" source=\"in\"/>", "ReduceNoise", " mode=0 amount=1"},
        {"<submedianblur id=\"e\" source=\"in\"/>", "SurfaceBlur", " mode=0 type=0 radius=0 threshval=0 levelstep=1"},
        {"<surfaceblur id=\"e\" source=\"in\"/>", "SurfaceBlur", " mode=0 type=0 radius=0 threshval=0 levelstep=1"},
        {"<threshold id=\"e\" source=\"in\"/>", "Threshold", " threshval=127"},
        {"<usm id=\"e\" source1=\"in\" source2=\"in\"/>", "UnsharpMask", " threshval=0 amount=0"},
        {"<variableblur id=\"e\" source1=\"in\" source2=\"in\"/>", "VariableBlur", " radius=0.03"},
    };
    expectDefaults(cases);
}

// Follows what is written in the file into the filter: child elements, attributes and a stylet
// knob. Numbers outside a knob's usual range pass through unchanged, as the brightness of 300 and
// the threshval of -5 show.
TEST_F(NeighbourhoodElementsTest, ChildrenAttributesAndKnobsReachTheFilter)
{
    // The knob stands at 40 on a 0 to 100 scale over the range 0 to 1, so a parameter bound to it
    // reads 0.4, even where the element also has a literal, as in the variableblur row with 0.9.
    const std::string knobs = test::numberKnob("k", "", 0, 1, 0, 100, 40);
    // Words are matched exactly. "Absolute" with a capital leaves the radius type at 0,
    // reducenoise takes mode="2" as its mode 1 but "02" as 0, and " peaks" with a leading space
    // sets no mode. With peaks followed by valley the result is 3, although the render test below
    // pairs valley alone with 2, so a later mode child does not simply replace an earlier one. In
    // usm the parameter is threshval; a threshold child leaves it at 0.
    const Case cases[] = {
        {"<blur id=\"e\" source=\"in\" radius_type=\"absolute\"><radius>0.25</radius><bluriters>2</bluriters></blur>",
         " type=1 radius=0.25 bluriters=2"},
        {"<blur id=\"e\" source=\"in\" radius_type=\"Absolute\"><radius source=\"k\"/></blur>",
         " type=0 k=0.4 bluriters=3"},
        {"<highpass id=\"e\" source1=\"in\" source2=\"in\"><brightness>300</brightness></highpass>",
         " brightness=300"},
        {"<medianblur id=\"e\" source=\"in\" radius_type=\"absolute\"><radius>3</radius><threshval>40</threshval>"
         "<levelstep>3</levelstep></medianblur>",
         " type=1 radius=3 threshval=40 levelstep=3"},
        {"<radialblur id=\"e\" source=\"in\"><amount>0.02</amount><centerx>0.25</centerx>"
         "<centery source=\"k\"/></radialblur>",
         " amount=0.02 centerx=0.25 k=0.4"},
        {"<reducenoise id=\"e\" source=\"in\" mode=\"2\"><amount>4</amount></reducenoise>", " mode=1 amount=4"},
        {"<reducenoise id=\"e\" source=\"in\" mode=\"02\"/>", " mode=0 amount=1"},
        {"<surfaceblur id=\"e\" source=\"in\" radius_type=\"absolute\"><mode>peaks</mode><mode>valley</mode>"
         "<radius>0.1</radius><threshval>0.5</threshval><levelstep>2</levelstep></surfaceblur>",
         " mode=3 type=1 radius=0.1 threshval=0.5 levelstep=2"},
        {"<submedianblur id=\"e\" source=\"in\"><mode> peaks</mode></submedianblur>",
         " mode=0 type=0 radius=0 threshval=0 levelstep=1"},
        {"<submedianblur id=\"e\" source=\"in\"><mode>pyramid</mode></submedianblur>",
         " mode=1 type=0 radius=0 threshval=0 levelstep=1"},
        {"<threshold id=\"e\" source=\"in\"><threshval>-5</threshval></threshold>", " threshval=-5"},
        {"<usm id=\"e\" source1=\"in\" source2=\"in\"><threshold>9</threshold><amount>1.5</amount></usm>",
         " threshval=0 amount=1.5"},
        {"<usm id=\"e\" source1=\"in\" source2=\"in\"><threshval>12</threshval></usm>", " threshval=12 amount=0"},
        {"<variableblur id=\"e\" source1=\"in\" source2=\"in\"><radius source=\"k\">0.9</radius></variableblur>",
         " k=0.4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heldBy(c.elements, knobs), c.expected) << c.elements;
}

// There are two stages of failure. A bad number stops the reading of the file, so its message
// names the parameter and quotes the text. A source problem shows when the graph is built, so its
// message names the stylet, the element and its id.
TEST_F(NeighbourhoodElementsTest, BadNumbersAndMissingSourcesFailNamingTheElement)
{
    // An empty source attribute counts as having none, while a source of "x" is reported as naming
    // no element. An element with two sources says which one is missing. The submedianblur row
    // expects "surfaceblur" in its message, because both spellings are read into the same element.
    // The usm row shows that the number in a threshold child is still checked, although the filter
    // does not take it.
    const Case cases[] = {
        {"<blur id=\"e\" source=\"in\"><radius>12,5</radius></blur>",
         "read: read failed: bad number \"12,5\" in <radius>"},
        {"<usm id=\"e\" source1=\"in\" source2=\"in\"><threshold> 3</threshold></usm>",
         "read: read failed: bad number \" 3\" in <threshold>"},
        {"<radialblur id=\"e\" source=\"in\"><amount>inf</amount></radialblur>",
         "read: read failed: bad number \"inf\" in <amount>"},
        {"<surfaceblur id=\"e\" source=\"in\"><levelstep>nan</levelstep></surfaceblur>",
         "read: read failed: bad number \"nan\" in <levelstep>"},
        {"<blur id=\"e\"/>", "stylet \"s\": <blur id=\"e\"> has no source"},
        {"<findedges id=\"e\" source=\"\"/>", "stylet \"s\": <findedges id=\"e\"> has no source"},
        {"<highpass id=\"e\" source2=\"in\"/>", "stylet \"s\": <highpass id=\"e\"> has no source1"},
        {"<highpass id=\"e\" source1=\"in\"/>", "stylet \"s\": <highpass id=\"e\"> has no source2"},
        {"<medianblur id=\"e\"/>", "stylet \"s\": <medianblur id=\"e\"> has no source"},
        {"<radialblur id=\"e\"/>", "stylet \"s\": <radialblur id=\"e\"> has no source"},
        {"<reducenoise id=\"e\"/>", "stylet \"s\": <reducenoise id=\"e\"> has no source"},
        {"<submedianblur id=\"e\"/>", "stylet \"s\": <surfaceblur id=\"e\"> has no source"},
        {"<threshold id=\"e\" source=\"x\"/>", "stylet \"s\": <threshold id=\"e\"> source=\"x\" names no element"},
        {"<usm id=\"e\" source1=\"in\"/>", "stylet \"s\": <usm id=\"e\"> has no source2"},
        {"<variableblur id=\"e\" source1=\"in\"/>", "stylet \"s\": <variableblur id=\"e\"> has no source2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::messageOf([&] { build(c.elements); }), c.expected) << c.elements;
}

// Printed knobs show the range, the scale and the value on that scale, in the form
// {0:0.5,0:100=50}. The blur's radius of 0.25 is half of 0 to 0.5 and so prints as 50, and the
// untouched variableblur radius of 0.03 prints as 3 on 0 to 100.
TEST_F(NeighbourhoodElementsTest, EachFilterPrintsWhatItsElementRead)
{
    const std::string in = "SourceNamed(\"input\")";
    // A filter prints its sources inside itself, so a row that uses "f" expects this whole text in
    // the source's place.
    const std::string fe = "FindEdges(\"s/f\", src=" + in + ")";
    // In several rows the findedges element comes after the element that reads from it, so these
    // rows also show that a source may be declared later in the file. Ids appear with the stylet's
    // id in front, as in "s/e".
    const Case cases[] = {
        {"<blur id=\"e\" source=\"in\" radius_type=\"absolute\"><radius>0.25</radius></blur>",
         "Blur(\"s/e\", radius=\"radius\":{0:0.5,0:100=50}, iters=\"bluriters\":{1:3,1:3=3}, type=1, src=" + in + ")"},
        {"<highpass id=\"e\" source1=\"in\" source2=\"f\"/><findedges id=\"f\" source=\"in\"/>",
         "HighPass(\"s/e\", brightness=\"brightness\":{0:255,0:255=127}, src1=" + in + ", src2=" + fe + ")"},
        {"<medianblur id=\"e\" source=\"f\"/><findedges id=\"f\" source=\"in\"/>",
         "MedianBlur(\"s/e\", radius=\"radius\":{0:0.5,0:100=20}, src=" + fe + ")"},
        {"<radialblur id=\"e\" source=\"in\"><centerx>0.25</centerx></radialblur>",
         "RadialBlur(\"s/e\", amount=\"amount\":{0:6.28,0:6.28=0.1}\", centerx=\"centerx\":{0:1,0:100=25}\", "
         "centery=\"centery\":{0:1,0:100=50}, src=" + in + ")"},
        {"<reducenoise id=\"e\" source=\"in\"/>", "ReduceNoise(\"s/e\", src=" + in + ")"},
        {"<surfaceblur id=\"e\" source=\"in\"><radius>0.1</radius></surfaceblur>",
         "SurfaceBlur(\"s/e\", radius=\"radius\":{0:0.5,0:100=20}, src=" + in + ")"},
        {"<threshold id=\"e\" source=\"in\"><threshval>100</threshval></threshold>",
         "Threshold(\"s/e\", threshold=\"threshval\":{0:255,0:255=100}, src=" + in + ")"},
        {"<usm id=\"e\" source1=\"f\" source2=\"in\"><threshval>8</threshval></usm><findedges id=\"f\" source=\"in\"/>",
         "UnsharpMask(\"s/e\", threshold=\"threshval\":{0:255,0:255=8}, src1=" + fe + ", src2=" + in + ")"},
        {"<variableblur id=\"e\" source1=\"in\" source2=\"f\"/><findedges id=\"f\" source=\"in\"/>",
         "VariableBlur(\"s/e\", radius=\"radius\":{0:1,0:100=3}, src1=" + in + ", src2=" + fe + ")"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        // Only the filter with id "e" is printed; its sources come along through its own print.
        build(c.elements).sourceNode("e")->print(os);
        EXPECT_EQ(os.str(), c.expected) << c.elements;
    }
}

// What an element writes back is its name, id and sources. The radius_type and mode attributes are
// not written, and submedianblur comes back as surfaceblur, so the output is not a copy of the
// file.
TEST_F(NeighbourhoodElementsTest, ElementsWriteBackTheirIdAndSources)
{
    build("<submedianblur id=\"e\" source=\"in\" radius_type=\"absolute\"/>"
          "<reducenoise id=\"n\" source=\"e\" mode=\"2\"/><usm id=\"u\" source1=\"n\" source2=\"e\"/>");
    // The document belongs to the fixture and is there once build() has run. Its nodes begin with
    // an in element and end with an out element that the text above does not contain; the fixture
    // puts them around it.
    const util::xml::Node& nodes = *doc_->styletNodes().at(0)->firstNamed("nodes");
    std::ostringstream os;
    // Only opening tags are printed, so elements that can hold children appear without a closing
    // tag, while in and out close themselves.
    for (const util::xml::Node& element : nodes.children)
        element.printOpen(os, "");
    EXPECT_EQ(os.str(), "<in id=\"in\"/>\n<surfaceblur id=\"e\" source=\"in\">\n<reducenoise id=\"n\" source=\"e\">\n"
                        "<usm id=\"u\" source1=\"n\" source2=\"e\">\n<out source=\"in\"/>\n");
}

// A stylet of every neighbourhood element, read from a file and rendered by the graph
// runner, equals the same filters put together by hand.
class NeighbourhoodStyletRenderTest : public test::PixelFilterTest {
protected:
    // Repeats in C++ the chain that the render test below writes as stylet text. The two have to
    // be changed together, number for number and source for source, or the pixels no longer agree.
    // The blur feeds both the high pass and the unsharp mask; their branches meet again in the
    // variable blur, and from there the chain is a single line to the edges.
    static PixelNodePtr byHand(const PixelNodePtr& in)
    {
        BlurParams bp;
        // literal() takes the value in range units, as a number in a stylet does, so 0.02 here
        // stands for <radius>0.02</radius> and not for 2 percent of the scale.
        bp.radius = literal(bp.radius, 0.02);
        bp.bluriters = literal(bp.bluriters, 2);
        const auto blur = boost::make_shared<Blur>(bp, in);
        HighPassParams hp;
        hp.brightness = literal(hp.brightness, 100);
        const auto high = boost::make_shared<HighPass>(hp, in, blur);
        UnsharpMaskParams um;
        um.threshval = literal(um.threshval, 4);
        um.amount = literal(um.amount, 1.5);
        const auto usm = boost::make_shared<UnsharpMask>(um, in, blur);
        ThresholdParams tp;
        tp.threshval = literal(tp.threshval, 100);
        const auto thresh = boost::make_shared<Threshold>(tp, usm);
        RadialBlurParams rp;
        // This knob is built whole, with the same limits for range and scale, so 0.02 means the
        // same in both. The limit comes from the filter's own constant and not from a number
        // repeated here.
        rp.amount = defaultKnob("amount", 0, RadialBlurContext::kMaxAngle, 0, RadialBlurContext::kMaxAngle, 0.02);
        rp.centerx = literal(rp.centerx, 0.3);
        rp.centery = literal(rp.centery, 0.6);
        const auto radial = boost::make_shared<RadialBlur>(rp, high);
        VariableBlurParams vp;
        vp.radius = literal(vp.radius, 0.05);
        const auto variable = boost::make_shared<VariableBlur>(vp, radial, thresh);
        ReduceNoiseParams np;
        // The filter's mode 1 is what the element makes of mode="2".
        np.mode = 1;
        np.amount = literal(np.amount, 2);
        const auto noise = boost::make_shared<ReduceNoise>(np, variable);
        MedianBlurParams mp;
        mp.radius = literal(mp.radius, 0.03);
        const auto median = boost::make_shared<MedianBlur>(mp, noise);
        SurfaceBlurParams sp;
        // Mode 2 matches <mode>valley</mode> and radius type 1 matches radius_type="absolute" in
        // the stylet.
        sp.mode = 2;
        sp.radiusType = 1;
        sp.radius = literal(sp.radius, 2);
        sp.threshval = literal(sp.threshval, 0.2);
        const auto surface = boost::make_shared<SurfaceBlur>(sp, median);
        // Names differ from those in the stylet's graph, which does no harm because the comparison
        // looks at samples.
        return boost::make_shared<FindEdges>("r/edges", surface);
    }

    test::ScratchFolder folder;
};

TEST_F(NeighbourhoodStyletRenderTest, AStyletOfEveryNeighbourhoodElementRendersAsTheFiltersByHand)
{
    // The elements stand in the order of byHand, with the same numbers. The surface blur is
    // written under its other name, submedianblur, so that spelling is rendered here too.
    const std::string nodes =
        "<in id=\"in\"/>"
        "<blur id=\"b\" source=\"in\"><radius>0.02</radius><bluriters>2</bluriters></blur>"
        "<highpass id=\"hp\" source1=\"in\" source2=\"b\"><brightness>100</brightness></highpass>"
        "<usm id=\"u\" source1=\"in\" source2=\"b\"><threshval>4</threshval><amount>1.5</amount></usm>"
        "<threshold id=\"t\" source=\"u\"><threshval>100</threshval></threshold>"
        "<radialblur id=\"r\" source=\"hp\"><amount>0.02</amount><centerx>0.3</centerx><centery>0.6</centery>"
        "</radialblur>"
        "<variableblur id=\"v\" source1=\"r\" source2=\"t\"><radius>0.05</radius></variableblur>"
        "<reducenoise id=\"n\" source=\"v\" mode=\"2\"><amount>2</amount></reducenoise>"
        "<medianblur id=\"m\" source=\"n\"><radius>0.03</radius></medianblur>"
        "<submedianblur id=\"sb\" source=\"m\" radius_type=\"absolute\"><radius>2</radius><threshval>0.2</threshval>"
        "<mode>valley</mode></submedianblur>"
        "<findedges id=\"f\" source=\"sb\"/>"
        "<out source=\"f\"/>";
    const BlueprintPtr bp = test::blueprintOfFile(
        folder.path("nbhd.stylet"), test::styletFile({test::stylet("nbhd", "Neighbourhood", "", nodes)}), "nbhd");
    // The blueprint is dereferenced below, so the test has to stop here if the file gave none.
    ASSERT_TRUE(bp);

    std::mt19937 rng(11);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer image = test::randomPixels(rng, 64, 48, cm);
        const test::PixelBuffer got = run(bp->buildGraph(bp->knobGroups(), source(image, cm))->root());
        // A stylet's graph works at 16 bits and carries the result back to the depth of its input.
        // The hand-made chain has to go through the same steps, or the 8-bit pictures would differ
        // by rounding alone.
        const test::PixelBuffer want = run(test::atLookDepth(source(image, cm), byHand));
        EXPECT_EQ(got.samples, want.samples) << cm;
        // Equal pictures would prove little if both chains returned their input unchanged.
        EXPECT_NE(got.samples, image.samples) << cm;
    }
}

// Numbers from a file may be anything finite: every element renders with its knobs far
// out of range (the radial blur's arc is clamped by its filter).
TEST_F(NeighbourhoodStyletRenderTest, FarOutNumbersRender)
{
    std::string nodes = "<in id=\"in\"/>";
    std::string previous = "in";
    // The first pass sets every knob to 1e300 and the second to -1e300. The second pass starts
    // from the last element of the first, so a single graph runs both.
    for (const char* x : {"1e300", "-1e300"}) {
        // The first character, "1" or "-", ends every id of the pass. That gives "b1" and then
        // "b-", which keeps ids unique in the stylet.
        const std::string n = x, sfx = n.substr(0, 1);
        // Appends one element with all the named knobs set to the same number and remembers its id
        // as the latest. The id is passed without its suffix, but the sources have to carry theirs
        // already.
        const auto add = [&](const std::string& element, const std::string& id, const std::string& sources,
                             std::initializer_list<const char*> knobs, const std::string& attributes = "") {
            nodes += "<" + element + " id=\"" + id + sfx + "\" " + sources + attributes + ">";
            for (const char* k : knobs)
                nodes += std::string("<") + k + ">" + n + "</" + k + ">";
            nodes += "</" + element + ">";
            previous = id + sfx;
        };
        // Taken before the first add moves previous on, so both blurs read the same input: "in" on
        // the first pass and "f1" on the second.
        const std::string one = "source=\"" + previous + "\"";
        add("blur", "b", one, {"radius", "bluriters"});
        add("blur", "a", one, {"radius", "bluriters"}, " radius_type=\"absolute\"");
        // Each element is used as a source further down, so none drops out of the graph that is
        // run: the high pass needs both blurs, and the variable blur needs the threshold as well
        // as the radial blur.
        add("highpass", "h", "source1=\"a" + sfx + "\" source2=\"b" + sfx + "\"", {"brightness"});
        add("usm", "u", "source1=\"h" + sfx + "\" source2=\"b" + sfx + "\"", {"threshval", "amount"});
        add("threshold", "t", "source=\"u" + sfx + "\"", {"threshval"});
        add("radialblur", "r", "source=\"u" + sfx + "\"", {"amount", "centerx", "centery"});
        add("variableblur", "v", "source1=\"r" + sfx + "\" source2=\"t" + sfx + "\"", {"radius"});
        add("reducenoise", "n", "source=\"v" + sfx + "\"", {"amount"}, " mode=\"2\"");
        add("medianblur", "m", "source=\"n" + sfx + "\"", {"radius", "threshval", "levelstep"});
        add("medianblur", "ma", "source=\"m" + sfx + "\"", {"radius"}, " radius_type=\"absolute\"");
        add("surfaceblur", "s", "source=\"ma" + sfx + "\"", {"radius", "threshval", "levelstep"});
        add("surfaceblur", "sa", "source=\"s" + sfx + "\"", {"radius"}, " radius_type=\"absolute\"");
        // No knobs to set here, but the step matters: it makes this element the latest, which the
        // next pass or the out element takes as its source.
        add("findedges", "f", "source=\"sa" + sfx + "\"", {});
    }
    const std::string file = folder.path("far.stylet");
    nodes += "<out source=\"" + previous + "\"/>";
    test::writeText(file, test::styletFile({test::stylet("far", "", "", nodes)}));
    XmlBlueprintFactory factory;
    factory.addFile(file);
    // Numbers this large are still finite and must get past the reader. Checking that here keeps a
    // refusal by the reader apart from a failure in a filter.
    ASSERT_EQ(factory.readFailure(), "");
    std::mt19937 rng(5);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const BlueprintPtr bp = factory.getBlueprint("far");
        // The picture is a mere 9 by 5 pixels, so radii of this size reach far beyond its edges in
        // every direction.
        const auto root = bp->buildGraph(bp->knobGroups(), source(test::randomPixels(rng, 9, 5, cm), cm))->root();
        // Only the absence of a failure is asked for; what the picture looks like at such values
        // is not fixed.
        EXPECT_EQ(failureOf(root), "no error") << cm;
    }
}

} // namespace
} // namespace hm

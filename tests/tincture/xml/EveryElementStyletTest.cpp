// One stylet file that uses every element a stylet's nodes may hold, loaded through
// the stylet factory, built into a graph and run at both depths.

#include "tincture/nodes/filter/CubePayload.h"
#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/xml/ElementGraphTest.h"
#include "tincture/xml/NodesElementNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace hm {
namespace {

// A cube that lifts the shadows of every channel a little (vertex k stands for level 8 k).
ColorCube liftCube()
{
    ColorCube cube;
    for (int r = 0; r < ColorCube::kVertices; ++r)
        for (int g = 0; g < ColorCube::kVertices; ++g)
            for (int b = 0; b < ColorCube::kVertices; ++b) {
                std::uint8_t* v = cube.at(r, g, b);
                const int levels[] = {r, g, b};
                // The curve is 16 + 7k against a plain 8k: vertex 0 rises from 0 to 16, vertex 8
                // from 64 to 72, vertex 16 stays at 128, and higher vertices fall a little below
                // the input, so vertex 24 gives 184 instead of 192. The min keeps the sum inside a
                // byte before the cast.
                for (int c = 0; c < 3; ++c)
                    v[c] = std::uint8_t(std::min(255, 16 + 7 * levels[c]));
            }
    return cube;
}

// Every element in one chain; each filter feeds the next so that all of them run.
const std::string kNodes =
    "<in id=\"in\"/>"
    "<copy id=\"c\" source=\"in\"/>"
    "<histogram id=\"h\" source=\"c\"/>"
    "<autolevels id=\"al\" histogram=\"h\"><mode>contrast</mode><shadows>0.01</shadows></autolevels>"
    "<lut id=\"l\" source=\"c\" lutsource=\"al\"/>"
    "<lut3 id=\"l3\" source=\"l\" lutsource=\"lift\"/>"
    "<curves id=\"cu\" source=\"l3\"><rgb>0,10;128,140;255,250</rgb><amount source=\"amount\">1</amount></curves>"
    "<levels id=\"le\" source=\"cu\"><levelschannel><mode>blue</mode><outputdark>20</outputdark></levelschannel>"
    "</levels>"
    "<huesat id=\"hs\" source=\"le\"><slice><range>0,0,360,360</range><saturation>0.2</saturation></slice></huesat>"
    "<photofilter id=\"pf\" source=\"hs\"><blue>200</blue><amount>0.5</amount></photofilter>"
    "<channelmix id=\"cm\" source=\"pf\"><channelmixchannel><mode>green</mode><green>0.8</green><red>0.2</red>"
    "</channelmixchannel></channelmix>"
    "<greymixer id=\"gm\" source=\"cm\"><red>0.3</red><green>0.6</green><blue>0.1</blue></greymixer>"
    "<greythroughlab id=\"gl\" source=\"cm\"/>"
    "<gradientmap id=\"map\" source=\"gl\"><gradientdef><gradientstop><pos>0</pos><rgb>30</rgb></gradientstop>"
    "<gradientstop><pos>4096</pos><red>250</red><green>220</green><blue>180</blue></gradientstop></gradientdef>"
    "</gradientmap>"
    "<blend id=\"b1\" source1=\"cm\" source2=\"map\"><mode>softlight</mode><amount>0.6</amount></blend>"
    "<solidcolor id=\"sc\" source=\"b1\"><red>255</red><green>160</green><blue>60</blue></solidcolor>"
    "<colorrange id=\"cr\" source=\"b1\"><red>200</red><green>60</green><blue>60</blue></colorrange>"
    "<blend id=\"b2\" source1=\"b1\" source2=\"sc\" mask=\"cr\"><mode>multiply</mode><amount>0.5</amount></blend>"
    "<blend id=\"b3\" source1=\"b2\" source2=\"gm\"><mode>overlay</mode><amount>0.2</amount></blend>"
    "<gradient id=\"gr\" source=\"b3\" gradient_type=\"radial\"><rstart>0</rstart><rend>255</rend></gradient>"
    "<invert id=\"inv\" source=\"gr\"/>"
    "<variableblur id=\"vb\" source1=\"b3\" source2=\"gr\"><radius>0.01</radius></variableblur>"
    "<blend id=\"b4\" source1=\"vb\" source2=\"inv\"><mode>multiply</mode><amount>0.3</amount></blend>"
    "<blur id=\"bl\" source=\"b4\"><radius>0.005</radius></blur>"
    "<usm id=\"us\" source1=\"b4\" source2=\"bl\"><amount>1</amount><threshval>2</threshval></usm>"
    "<highpass id=\"hp\" source1=\"us\" source2=\"bl\"/>"
    "<blend id=\"b5\" source1=\"us\" source2=\"hp\"><mode>overlay</mode><amount>0.3</amount></blend>"
    "<threshold id=\"th\" source=\"gl\"><threshval>150</threshval></threshold>"
    "<findedges id=\"fe\" source=\"th\"/>"
    "<blend id=\"b6\" source1=\"b5\" source2=\"fe\"><mode>multiply</mode><amount>0.2</amount></blend>"
    "<radialblur id=\"rb\" source=\"b6\"><amount>0.02</amount></radialblur>"
    "<reducenoise id=\"rn\" source=\"rb\"><amount>2</amount></reducenoise>"
    "<medianblur id=\"mb\" source=\"rn\"><radius>0.005</radius></medianblur>"
    "<surfaceblur id=\"sb\" source=\"mb\"><radius>0.005</radius><threshval>0.2</threshval></surfaceblur>"
    "<submedianblur id=\"smb\" source=\"sb\" radius_type=\"absolute\"><radius>2</radius><threshval>0.3</threshval>"
    "<mode>pyramid</mode></submedianblur>"
    "<addgrain id=\"ag\" source=\"smb\"><distributionmode>gaussian</distributionmode><percent>0.2</percent>"
    "</addgrain>"
    "<out source=\"ag\"/>";

class EveryElementStyletTest : public test::PixelFilterTest {
protected:
    test::ScratchFolder folder;
};

// Coverage is checked first, then building, then running. The coverage check does not stop the
// test, so an element missing from the stylet and a failure further on show up in the same run.
TEST_F(EveryElementStyletTest, AStyletOfEveryElementBuildsAndRunsAtBothDepths)
{
    // The id is what lutsource="lift" on the lut3 element refers to. The cube is handed over
    // beside the stylet, not among its nodes, as a PNG written in base64.
    const std::string lift = "<lut3def id=\"lift\" grid=\"32\" format=\"png\">" +
                             test::base64(test::cubePng(liftCube())) + "</lut3def>";
    // The stylet has to offer "amount" because the curves element binds to it by name. The knob
    // stands at 80 on a 0 to 100 scale over the range 0 to 1, so the curves run at 0.8 and not at
    // the literal 1 in the element.
    const std::string text = test::styletFileWithLuts(
        lift, {test::stylet("every", "Every element", test::numberKnob("amount", "Amount", 0, 1, 0, 100, 80), kNodes)});
    // Comparing with an empty list makes a failure print the missing names. A name added to
    // kNodesElementNames fails here until kNodes uses it. Parameter names such as shadows are
    // collected too but do not matter, since the difference starts from the known set.
    EXPECT_EQ(test::elementNamesMissingFrom(test::namesInNodes("every.stylet", text)), std::vector<std::string>{});
    const BlueprintPtr bp = test::blueprintOfFile(folder.path("every.stylet"), text, "every");
    ASSERT_TRUE(bp);

    // The fixed seed repeats the same pictures on every run, and the 16-bit picture is drawn from
    // where the 8-bit one left off.
    std::mt19937 rng(5);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer image = test::randomPixels(rng, 150, 100, cm);
        // The source is handed over when the graph is built, so each depth gets its own graph from
        // the one blueprint.
        const test::PixelBuffer out = run(bp->buildGraph(bp->knobGroups(), source(image, cm))->root());
        EXPECT_EQ(out.width, image.width) << cm;
        // Different samples show that the chain did something; no exact pixel values are pinned
        // here.
        EXPECT_NE(out.samples, image.samples) << cm;
    }
}

} // namespace
} // namespace hm

#include "MessageOf.h"
#include "tincture/FullSizeRender.h"
#include "tincture/JPEGWriter.h"
#include "tincture/PNGWriter.h"
#include "tincture/TIFFWriter.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/RunGraph.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace hm {
namespace {

using test::numberKnob;
using test::stylet;

// Three looks over a multi-tile picture: a knob-driven blend with the inverse, a
// blur (neighbourhood tiles) and an inversion that the recipe keeps hidden.
class FullSizeRenderTest : public test::FilterGraphTest {
protected:
    FullSizeRenderTest()
    {
        lib.write("looks.stylet",
                  test::styletFile(
                      {stylet("fade", "Fade", numberKnob("amount", "Amount", 0, 1, 0, 100, 50),
                              "<in id=\"in\"/><invert id=\"i\" source=\"in\"/><blend id=\"m\" source1=\"in\" "
                              "source2=\"i\"><mode>multiply</mode><amount source=\"amount\"/></blend>"
                              "<out source=\"m\"/>"),
                       stylet("soft", "Soft", numberKnob("radius", "Radius", 0, 20, 0, 20, 2),
                              "<in id=\"in\"/><blur id=\"b\" source=\"in\" radius_type=\"absolute\">"
                              "<radius source=\"radius\"/></blur><out source=\"b\"/>"),
                       stylet("neg", "Neg", "", "<in id=\"in\"/><invert id=\"i\" source=\"in\"/><out source=\"i\"/>")}));
        lib.load();
    }

    // A random 8- or 16-bit RGB TIFF of 530 x 300 pixels.
    std::string writeInput(const std::string& name, int bits)
    {
        std::mt19937 rng(5);
        const std::size_t samples = 530 * 300 * 3;
        const std::string path = files.path(name);
        if (bits == 8) {
            test::Bytes data(samples);
            for (auto& s : data)
                s = std::uint8_t(rng());
            test::writeRawTIFF(path, 530, 300, data, test::tiffLayout(3, 8));
        } else {
            std::vector<std::uint16_t> data(samples);
            for (auto& s : data)
                s = std::uint16_t(rng());
            test::writeRawTIFF(path, 530, 300, test::bytesOf16(data), test::tiffLayout(3, 16));
        }
        return path;
    }

    std::string writeRecipe(const std::string& text)
    {
        const std::string path = files.path("look.ovs");
        test::writeText(path, text);
        return path;
    }

    test::StyletEngine lib;
    test::ScratchFolder files;
};

const std::string kRecipe = "Look\nfade:Fade\n\\shown\n\tamount\t30\nneg:Neg\nsoft:Soft\n\\shown\n\tradius\t3\n";
const std::string kShownOnly = "Look\nfade:Fade\n\tamount\t30\nsoft:Soft\n\tradius\t3\n";

TEST_F(FullSizeRenderTest, ARecipeFileRendersAsItsGraphDoes)
{
    for (const auto& [bits, output] : {std::pair{8, "out.png"}, std::pair{16, "out.TIF"}}) {
        SCOPED_TRACE(output);
        const std::string in = writeInput("in.tif", bits);
        const std::string out = files.path(output);
        FullSizeRender::renderFile(*lib.engine, *FullSizeRender::recipeFromFile(lib.engine, writeRecipe(kRecipe)),
                                   in, out);

        // The shown stylets' graph with the file's knob values, run over the same pixels.
        const RecipePackagePtr shown = RecipePackage::loadFromString(kShownOnly, lib.engine);
        test::GraphRun run;
        run.namedSources["IN"] = boost::make_shared<ImageNode>(test::readTIFFFile(in, pixels));
        run.fullSize = {530, 300};
        const ImagePtr expected =
            run(*pool, pixels, shown->blueprint->buildGraphWithInput(shown->knobGroups)->root());
        if (bits == 8)
            EXPECT_EQ(test::samples8(*test::readPNGFile(out, pixels)), test::samples8(*expected));
        else
            EXPECT_EQ(test::samples16(*test::readTIFFFile(out, pixels)), test::samples16(*expected));
    }
}

// A look changes the colours, not which pixels show: the input's alpha goes into the
// output as it was, in PNG and TIFF; JPEG, which cannot hold it, is refused.
TEST_F(FullSizeRenderTest, TheInputsAlphaIsWrittenBackUnchanged)
{
    std::mt19937 rng(7);
    test::Bytes rgba(530 * 300 * 4);
    for (auto& s : rgba)
        s = std::uint8_t(rng());
    const std::string in = files.path("in.png");
    test::writeBytes(in, test::encodePNG(530, 300, rgba, test::pngLayout(6, 8)));
    const ImagePtr input = test::readPNGFile(in, pixels);
    const RecipePackagePtr recipe = FullSizeRender::recipeFromFile(lib.engine, writeRecipe(kRecipe));
    for (const char* name : {"out.png", "out.tif"}) {
        SCOPED_TRACE(name);
        FullSizeRender::renderFile(*lib.engine, *recipe, in, files.path(name));
        const ImagePtr out = std::string(name) == "out.png" ? test::readPNGFile(files.path(name), pixels)
                                                             : test::readTIFFFile(files.path(name), pixels);
        EXPECT_EQ(test::alphaSamples(*out), test::alphaSamples(*input));
        EXPECT_NE(test::samples8(*out), test::samples8(*input));
    }
    EXPECT_NE(test::messageOf([&] { FullSizeRender::renderFile(*lib.engine, *recipe, in, files.path("out.jpg")); })
                  .find("the picture is transparent (it has an alpha channel) and JPEG cannot hold transparency"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(files.path("out.jpg")));
}

// A FIFO given as the recipe is refused, not waited on.
TEST_F(FullSizeRenderTest, ARecipeThatIsNoRegularFileIsRefused)
{
    const test::FifoWithWriter fifo(files.path("look.ovs"));
    EXPECT_EQ(test::messageOf([&] { FullSizeRender::recipeFromFile(lib.engine, fifo.path); }),
              "recipe " + fifo.path + ": cannot open \"" + fifo.path + "\": not a regular file");
}

// Every failure names what failed and leaves the folder as it was: an existing output
// keeps its bytes, and no new file appears.
TEST_F(FullSizeRenderTest, FailuresLeaveTheOutputAsItWas)
{
    const std::string in = writeInput("in.tif", 8);
    test::Bytes cut = test::readBytes(in);
    cut.resize(200);
    test::writeBytes(files.path("cut.tif"), cut);
    const test::Bytes old{'o', 'l', 'd'};
    test::writeBytes(files.path("out.png"), old);
    const std::string deep = writeInput("deep.tif", 16);
    const test::FifoWithWriter fifo(files.path("pipe.tif"));
    std::filesystem::create_directory(files.path("folder.tif"));

    struct Case {
        const char* name;
        std::string recipe;  // none: no recipe file
        std::string input;
        std::string output;
        std::string message;
    };
    const std::string recipePath = files.path("look.ovs");
    const std::vector<Case> cases = {
        {"unknown stylet", "Look\nnosuch:No Such\n\\shown\n", in, "out.png",
         "recipe " + recipePath + ": buffer did not contain a stylet: nosuch:No Such"},
        {"broken recipe", "Look\nfade:Fade\n\\shown\n\\sideways\n", in, "out.png",
         "recipe " + recipePath + ": unknown line in save file: \"\\\\sideways\""},
        {"no recipe file", "", in, "out.png",
         "recipe " + recipePath + ": cannot open \"" + recipePath + "\": No such file or directory"},
        {"broken input", kRecipe, files.path("cut.tif"), "out.png", "image " + files.path("cut.tif") + ": "},
        {"missing input", kRecipe, files.path("none.tif"), "out.png",
         "cannot open \"" + files.path("none.tif") + "\": No such file or directory"},
        {"input is a FIFO", kRecipe, fifo.path, "out.png", "cannot open \"" + fifo.path + "\": not a regular file"},
        {"input is a folder", kRecipe, files.path("folder.tif"), "out.png",
         "cannot open \"" + files.path("folder.tif") + "\": not a regular file"},
        {"16 bits to JPEG", kRecipe, deep, "out.jpg",
         "cannot write \"" + files.path("out.jpg") + "\" as JPEG: the picture has 16-bit samples and JPEG holds 8"},
        {"output folder missing", kRecipe, in, "nowhere/out.png", "cannot create a new file in the folder of"},
        {"unknown output type", kRecipe, in, "out.bmp", "unknown file extension BMP"},
    };
    const std::vector<std::string> before = files.entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(recipePath);
        if (!c.recipe.empty())
            writeRecipe(c.recipe);
        const std::string message = test::messageOf([&] {
            FullSizeRender::renderFile(*lib.engine, *FullSizeRender::recipeFromFile(lib.engine, recipePath),
                                       c.input, files.path(c.output));
        });
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        EXPECT_EQ(test::readBytes(files.path("out.png")), old);
        std::filesystem::remove(recipePath);
        EXPECT_EQ(files.entries(), before);
    }
}

// The writer follows the extension after the last dot of the file's name, in any letter
// case; anything else names the path as given.
TEST(FullSizeRenderWriters, TheExtensionPicksTheWriter)
{
    enum Kind { Jpeg, Png, Tiff, None };
    const struct {
        const char* path;
        Kind kind;
        const char* message;
    } cases[] = {
        {"/p/a.jpg", Jpeg, ""},          {"/p/a.JPG", Jpeg, ""},
        {"/p/a.Jpeg", Jpeg, ""},         {"/p/a.png", Png, ""},
        {"/p/a.tif", Tiff, ""},          {"/p/a.TIFF", Tiff, ""},
        {"/p/a.jpg.bmp", None, "unknown file extension BMP of \"/p/a.jpg.bmp\": name it .jpg, .png or .tif"},
        {"/p.png/picture", None, "\"/p.png/picture\" has no file extension to tell its format: name it .jpg, .png or .tif"},
        {"../dir/x", None, "\"../dir/x\" has no file extension to tell its format: name it .jpg, .png or .tif"},
        {"picture", None, "\"picture\" has no file extension to tell its format: name it .jpg, .png or .tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.kind == None) {
            EXPECT_EQ(test::messageOf([&] { FullSizeRender::makeFileWriter(c.path); }), c.message);
            continue;
        }
        const std::unique_ptr<FileWriter> writer = FullSizeRender::makeFileWriter(c.path);
        EXPECT_EQ(dynamic_cast<JPEGWriter*>(writer.get()) != nullptr, c.kind == Jpeg);
        EXPECT_EQ(dynamic_cast<PNGWriter*>(writer.get()) != nullptr, c.kind == Png);
        EXPECT_EQ(dynamic_cast<TIFFWriter*>(writer.get()) != nullptr, c.kind == Tiff);
    }
}

} // namespace
} // namespace hm

#include "MessageOf.h"
#include "tincture/FullSizeRender.h"
#include "tincture/JPEGWriter.h"
#include "tincture/PNGWriter.h"
#include "tincture/TIFFMetadata.h"
#include "tincture/TIFFWriter.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/RunGraph.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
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

// An APP1 Exif segment of the given byte order whose first image has a Make entry and,
// when not 0, an Orientation entry.
JPEGMarker exifSegment(bool bigEndian, int orientation)
{
    test::Bytes d = {'E', 'x', 'i', 'f', 0, 0};
    const auto u16 = [&](unsigned v) {
        const std::uint8_t hi = std::uint8_t(v >> 8), lo = std::uint8_t(v);
        d.insert(d.end(), bigEndian ? std::initializer_list<std::uint8_t>{hi, lo} : std::initializer_list<std::uint8_t>{lo, hi});
    };
    const auto u32 = [&](std::uint32_t v) { bigEndian ? (u16(v >> 16), u16(v & 0xFFFF)) : (u16(v & 0xFFFF), u16(v >> 16)); };
    d.push_back(bigEndian ? 'M' : 'I');
    d.push_back(bigEndian ? 'M' : 'I');
    u16(42);
    u32(8);
    u16(orientation != 0 ? 2 : 1);
    u16(0x010F), u16(2), u32(4), d.insert(d.end(), {'C', 'a', 'm', 0});
    if (orientation != 0)
        u16(0x0112), u16(3), u32(1), u16(unsigned(orientation)), u16(0);
    u32(0);
    return {0xE1, d};
}

// The orientation a viewer reads from a TIFF structure (Exif's after its six bytes of
// name): the first image's entry, 1 without one.
int orientationOfTIFF(const test::Bytes& t)
{
    if (t.size() < 8)
        return -1;
    const bool big = t[0] == 'M';
    const auto u16 = [&](std::size_t at) -> unsigned {
        return at + 2 > t.size() ? 0 : big ? unsigned(t[at]) << 8 | t[at + 1] : unsigned(t[at + 1]) << 8 | t[at];
    };
    const std::size_t ifd = std::size_t(u16(big ? 6 : 4)) | std::size_t(u16(big ? 4 : 6)) << 16;
    for (unsigned i = 0, n = u16(ifd); i < n; ++i)
        if (u16(ifd + 2 + 12 * i) == 0x0112)
            return int(u16(ifd + 2 + 12 * i + 8));
    return 1;
}

// What the written file says: a JPEG's Exif segment, a TIFF's tag, a PNG's eXIf chunk.
int orientationOfFile(const std::string& path)
{
    if (path.ends_with(".tif"))
        return readTIFFMetadata(path).orientation.value_or(1);
    if (path.ends_with(".jpg")) {
        for (const JPEGMarker& m : readJPEGMarkers(path))
            if (m.code == 0xE1 && m.data.size() > 6 && std::memcmp(m.data.data(), "Exif", 5) == 0)
                return orientationOfTIFF(test::Bytes(m.data.begin() + 6, m.data.end()));
        return 1;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_uint_32 size = 0;
    png_bytep exif = nullptr;
    const int orientation = png_get_eXIf_1(png, info, &size, &exif) != 0 ? orientationOfTIFF(test::Bytes(exif, exif + size)) : 1;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return orientation;
}

// The render writes the pixels as stored, so its file must say how to show them as
// the input does: a new file of any format, and an old file of another picture.
TEST_F(FullSizeRenderTest, ARenderToAnotherFileKeepsTheInputsOrientation)
{
    const test::Bytes rgb(48 * 32 * 3, 90);
    const auto jpegWith = [&](const std::string& name, std::vector<JPEGMarker> markers) {
        test::RawJPEG options;
        options.markers = std::move(markers);
        test::writeBytes(files.path(name), test::encodeJPEG(48, 32, rgb, options));
        return files.path(name);
    };
    test::RawTIFF tiff = test::tiffLayout(3, 8);
    tiff.orientation = 8;
    test::writeRawTIFF(files.path("turned.tif"), 48, 32, rgb, tiff);
    const struct {
        std::string input;
        const char* output;
        std::vector<JPEGMarker> old;  // the output file already there, when not empty
        int expected;
    } cases[] = {
        {jpegWith("six.jpg", {exifSegment(false, 6)}), "new.jpg", {}, 6},
        {files.path("six.jpg"), "new.tif", {}, 6},
        {files.path("six.jpg"), "new.png", {}, 6},
        {files.path("turned.tif"), "new.jpg", {}, 8},
        {jpegWith("seven.jpg", {exifSegment(true, 7)}), "old.jpg", {exifSegment(true, 3)}, 7},
        {files.path("seven.jpg"), "bare.jpg", {exifSegment(false, 0)}, 7},
        {jpegWith("upright.jpg", {}), "old.jpg", {exifSegment(false, 3)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        const std::string out = files.path(c.output);
        std::filesystem::remove(out);
        if (!c.old.empty())
            jpegWith(c.output, c.old);
        FullSizeRender::renderFile(*lib.engine, *FullSizeRender::recipeFromFile(lib.engine, writeRecipe(kRecipe)),
                                   c.input, out);
        EXPECT_EQ(orientationOfFile(out), c.expected);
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

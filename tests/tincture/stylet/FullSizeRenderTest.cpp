#include "FifoWithoutWriter.h"
#include "MessageOf.h"
#include "tincture/FullSizeRender.h"
#include "tincture/JPEGWriter.h"
#include "tincture/Orientation.h"
#include "tincture/PNGWriter.h"
#include "tincture/TIFFMetadata.h"
#include "tincture/TIFFWriter.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/RunGraph.h"
#include "tincture/stylet/StyletFixtures.h"
#include "util/ReplacingFile.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <unistd.h>
#include <utility>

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
    // A PNG made from a turned JPEG: its eXIf chunk says so.
    test::RawPNG png;
    png.exif = exifTIFFWithOrientation(6);
    test::writeBytes(files.path("six.png"), test::encodePNG(48, 32, rgb, png));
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
        {files.path("six.png"), "new.jpg", {}, 6},
        {files.path("six.png"), "new.png", {}, 6},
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

// The pixels are written in the input's colour space, so a file other than the input
// must carry the input's profile (or none, where the input has none): a new file of any
// format, and an old file of another picture with a profile of its own.
TEST_F(FullSizeRenderTest, ARenderToAnotherFileKeepsTheInputsProfile)
{
    const test::Bytes wide = test::wideGamutICCProfile();
    // More than one JPEG segment holds.
    test::Bytes large = wide;
    large.resize(70000, 7);
    // Another picture's: a profile that differs in its last tag.
    test::Bytes other = wide;
    other.back() ^= 1;
    const auto write = [&](const std::string& name, const test::Bytes& profile, int components) {
        const std::string path = files.path(name);
        const test::Bytes samples(48 * 32 * std::size_t(components), 90);
        const std::string ext = std::filesystem::path(name).extension().string();
        if (ext == ".png") {
            test::RawPNG png;
            png.iccProfile = profile;
            test::writeBytes(path, test::encodePNG(48, 32, samples, png));
        } else if (ext == ".tif") {
            test::RawTIFF tiff = test::tiffLayout(components, 8, components == 1 ? 1 : 2);
            if (!profile.empty())
                tiff.iccProfile = profile;
            test::writeRawTIFF(path, 48, 32, samples, tiff);
        } else {
            test::RawJPEG jpeg;
            jpeg.components = components;
            jpeg.space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
            constexpr std::size_t kChunk = 65519;
            const std::size_t count = (profile.size() + kChunk - 1) / kChunk;
            for (std::size_t i = 0; i < count; ++i)
                jpeg.markers.push_back(test::iccChunk(
                    int(i + 1), int(count),
                    test::Bytes(profile.begin() + std::ptrdiff_t(i * kChunk),
                                profile.begin() + std::ptrdiff_t(std::min(profile.size(), (i + 1) * kChunk)))));
            test::writeBytes(path, test::encodeJPEG(48, 32, samples, jpeg));
        }
        return path;
    };
    const struct {
        std::string input;
        test::Bytes profile;  // of the input
        std::string output;
        test::Bytes old;      // of the file already at the output, when not empty
        test::Bytes expected;
        int components = 3;  // of the input
    } cases[] = {
        {"wide.jpg", wide, "new.jpg", {}, wide},
        {"wide.jpg", wide, "new.png", {}, wide},
        {"wide.jpg", wide, "new.tif", {}, wide},
        {"wide.png", wide, "new.jpg", {}, wide},
        {"wide.png", wide, "new.png", {}, wide},
        {"wide.tif", wide, "new.jpg", {}, wide},
        {"wide.tif", wide, "new.tif", {}, wide},
        {"large.tif", large, "new.jpg", {}, large},
        {"wide.jpg", wide, "old.jpg", other, wide},
        {"wide.tif", wide, "old.png", other, wide},
        {"wide.png", wide, "old.tif", other, wide},
        {"bare.jpg", {}, "old.jpg", other, {}},
        {"bare.png", {}, "old.png", other, {}},
        {"bare.tif", {}, "old.tif", other, {}},
        // Read from an RGB file, a grey profile describes nothing the writer writes.
        {"grey.jpg", test::greyICCProfile(), "new.jpg", {}, {}},
        {"grey.tif", test::greyICCProfile(), "new.png", {}, {}},
        // Nor does an RGB profile of a grey file.
        {"greywide.jpg", wide, "new.png", {}, {}, 1},
        {"greywide.tif", wide, "new.jpg", {}, {}, 1},
        // In place, the file keeps the profile it has.
        {"self.jpg", wide, "self.jpg", {}, wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        const std::string in = write(c.input, c.profile, c.components);
        const std::string out = files.path(c.output);
        if (c.output != c.input) {
            std::filesystem::remove(out);
            if (!c.old.empty())
                write(c.output, c.old, 3);
        }
        FullSizeRender::renderFile(*lib.engine, *FullSizeRender::recipeFromFile(lib.engine, writeRecipe(kRecipe)),
                                   in, out);
        EXPECT_EQ(FullSizeRender::imageFromFile(*lib.engine, out)->getICCProfile(), c.expected);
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

// No step of a render waits on a FIFO that nothing writes to, whichever file it stands
// for: the recipe, the picture read (the orientation is read before it) or the picture
// written (its old pages and metadata are read before it is replaced).
TEST_F(FullSizeRenderTest, NoStepWaitsOnAFifo)
{
    const std::string in = writeInput("in.tif", 8);
    const std::string recipe = writeRecipe(kRecipe);
    const auto render = [&](const std::string& input, const std::string& output) {
        return test::messageOf([&] {
            FullSizeRender::renderFile(*lib.engine, *FullSizeRender::recipeFromFile(lib.engine, recipe), input, output);
        });
    };
    const auto notRegular = [](const std::string& p) { return "\"" + p + "\": not a regular file"; };
    const struct Case {
        const char* name;
        std::function<void(const std::string& fifo)> call;
    } cases[] = {
        {"pipe.ovs", [&](const std::string& fifo) {
             EXPECT_EQ(test::messageOf([&] { FullSizeRender::recipeFromFile(lib.engine, fifo); }),
                       "recipe " + fifo + ": cannot open " + notRegular(fifo));
         }},
        {"pipe.jpg", [&](const std::string& fifo) { EXPECT_EQ(render(fifo, files.path("out.png")), "image " + fifo + ": cannot open " + notRegular(fifo)); }},
        {"pipe.tif", [&](const std::string& fifo) { EXPECT_EQ(render(fifo, files.path("out.png")), "image " + fifo + ": cannot open " + notRegular(fifo)); }},
        {"pipe.png", [&](const std::string& fifo) { EXPECT_EQ(render(fifo, files.path("out.png")), "image " + fifo + ": cannot open " + notRegular(fifo)); }},
        {"pipe.tif", [&](const std::string& fifo) {
             EXPECT_NE(render(in, fifo).find(notRegular(fifo)), std::string::npos) << render(in, fifo);
         }},
        {"pipe.jpg", [&](const std::string& fifo) {
             EXPECT_NE(render(in, fifo).find(notRegular(fifo)), std::string::npos) << render(in, fifo);
         }},
        {"pipe.png", [&](const std::string& fifo) {
             EXPECT_NE(render(in, fifo).find(notRegular(fifo)), std::string::npos) << render(in, fifo);
         }},
        {"pipe.jpeg", [&](const std::string& fifo) { EXPECT_EQ(readOrientation(fifo), kOrientationAsStored); }},
        {"pipe.tiff", [&](const std::string& fifo) {
             EXPECT_EQ(test::messageOf([&] { tiffPageCount(fifo); }),
                       "cannot read the TIFF metadata of " + notRegular(fifo));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FifoWithoutWriter fifo(files.path(c.name));
        EXPECT_TRUE(test::returnsWithoutWaiting(fifo.path, [&] { c.call(fifo.path); }));
    }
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
    // Wider than JPEG holds: refused in words before the render, not by an assertion.
    const std::string wide = files.path("wide.png");
    test::writeBytes(wide, test::encodePNG(70000, 1, test::Bytes(70000 * 3, 128)));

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
         "recipe " + recipePath +
             ": the look \"No Such\" (nosuch) is not installed: install it again, or choose another look"},
        {"broken recipe", "Look\nfade:Fade\n\\shown\n\\sideways\n", in, "out.png",
         "recipe " + recipePath + ": unknown line in save file: \"\\\\sideways\""},
        {"no recipe file", "", in, "out.png",
         "recipe " + recipePath + ": cannot open \"" + recipePath + "\": No such file or directory"},
        {"broken input", kRecipe, files.path("cut.tif"), "out.png", "image " + files.path("cut.tif") + ": "},
        {"missing input", kRecipe, files.path("none.tif"), "out.png",
         "image " + files.path("none.tif") + ": cannot open \"" + files.path("none.tif") +
             "\": No such file or directory"},
        {"input is a FIFO", kRecipe, fifo.path, "out.png",
         "image " + fifo.path + ": cannot open \"" + fifo.path + "\": not a regular file"},
        {"input is a folder", kRecipe, files.path("folder.tif"), "out.png",
         "image " + files.path("folder.tif") + ": cannot open \"" + files.path("folder.tif") +
             "\": not a regular file"},
        {"16 bits to JPEG", kRecipe, deep, "out.jpg",
         "cannot write \"" + files.path("out.jpg") + "\" as JPEG: the picture has 16-bit samples and JPEG holds 8"},
        {"too wide for JPEG", kRecipe, wide, "out.jpg",
         "cannot write \"" + files.path("out.jpg") +
             "\" as JPEG: the picture is 70000 x 1 pixels and JPEG holds at most 65500 a side; write it as PNG or TIFF"},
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

// Another program at work on the output while the render's file is written: runs once,
// at the first write.
std::function<void()> whileWriting;
ssize_t changingWrite(int fd, const void* data, std::size_t size)
{
    if (whileWriting)
        std::exchange(whileWriting, nullptr)();
    return ::write(fd, data, size);
}

// The output's link is resolved once, when the render begins: the file it led to then is
// written (its old metadata kept), not one the link was re-pointed to meanwhile, and an
// output another program replaced meanwhile is left as that program saved it.
TEST_F(FullSizeRenderTest, TheOutputIsTheFileFoundWhenTheRenderBegan)
{
    const std::string in = writeInput("in.tif", 8);
    const std::string out = files.path("out.png");
    const std::string other = files.path("other.png");
    const std::string link = files.path("link.png");
    const test::Bytes otherBytes = test::encodePNG(2, 1, test::Bytes(6, 40));
    ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    calls.write = changingWrite;
    ReplacingFile::setSystemCalls(calls);
    const struct {
        const char* name;
        std::string output;
        std::function<void()> change;
        bool refused;
    } cases[] = {
        {"link re-pointed", link,
         [&] {
             std::filesystem::remove(link);
             std::filesystem::create_symlink(other, link);
         },
         false},
        {"output replaced", out, [&] { std::filesystem::copy_file(other, out, std::filesystem::copy_options::overwrite_existing); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(out, test::encodePNG(2, 1, test::Bytes(6, 200)));
        test::writeBytes(other, otherBytes);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(out, link);
        const test::Bytes before = test::readBytes(out);
        whileWriting = c.change;
        const std::string message = test::messageOf([&] {
            FullSizeRender::renderFile(*lib.engine, *FullSizeRender::recipeFromFile(lib.engine, writeRecipe(kRecipe)),
                                       in, c.output);
        });
        whileWriting = nullptr;
        EXPECT_EQ(test::readBytes(other), otherBytes);
        if (c.refused) {
            EXPECT_EQ(message, "\"" + out + "\" was changed or replaced by another program since it was opened");
            EXPECT_EQ(test::readBytes(out), otherBytes);
        } else {
            EXPECT_EQ(message, "(no exception)");
            EXPECT_NE(test::readBytes(out), before);
        }
    }
    ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());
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

/*
 * Checks PNG reading and writing by building files with encodePNG or PNGWriter, reading them back
 * and comparing samples, alpha, profiles and descriptive chunks. Where the reader's own
 * conversions could hide an error, decodeRawPNG and describePNG ask libpng directly. Colours of
 * 16-bit files are compared across two scales, the file's 0 .. 65535 and the engine's, linked by
 * sampleToFile16 and sampleFromFile16, while alpha stays on the file's scale. The tests on
 * replacing a file need the old file on disk first, since PNGWriter decides from what lies at its
 * path what to carry over or whether to refuse.
 */
#include "MessageOf.h"
#include "tincture/ICCProfileSpace.h"
#include "tincture/Image.h"
#include "tincture/Orientation.h"
#include "tincture/PNGWriter.h"
#include "tincture/Sample16.h"
#include "tincture/io/IoFixtures.h"
#include "tincture/nodes/PNGReader.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <stdexcept>

namespace hm::test {

namespace {

// The fixture is constructed anew for each test, and the images a test holds in local variables
// are gone before the members here are destroyed, so the pool outlives them.
struct PNGIO : ::testing::Test {
    boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
};

// The file's samples as libpng gives them at their own depth, 16-bit samples
// big-endian to native.
std::vector<unsigned> decodeRawPNG(const std::string& path, int& bitDepth)
{
    // Goes round readPNGFile on purpose: a mistake that the reader and the writer share would
    // cancel out in a round trip, but not here.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // The identity transform leaves the rows as the file packs them, with 16-bit samples still as
    // two bytes, high byte first.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    bitDepth = png_get_bit_depth(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    png_bytepp rows = png_get_rows(png, info);
    std::vector<unsigned> out;
    // Takes three samples a pixel, so it is right only for RGB files without alpha, at 8 or 16
    // bits. At 16 bits sample i lies in bytes 2i and 2i + 1: 0x12, 0x34 gives 0x1234.
    for (png_uint_32 y = 0; y < h; ++y)
        for (png_uint_32 i = 0; i < w * 3; ++i)
            out.push_back(bitDepth == 16 ? unsigned(rows[y][2 * i]) << 8 | rows[y][2 * i + 1] : rows[y][i]);
    // The rows belong to the info struct and go with it, which is why the samples are copied out
    // first.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

} // namespace

TEST_F(PNGIO, RGB8RoundTripIsExact)
{
    ImagePtr original = makeGradientRGB8(*pool, 300, 20);
    const std::string path = scratch.path("out.png");
    PNGWriter(path).write(original);
    ImagePtr back = readPNGFile(path, *pool);
    EXPECT_EQ(back->bounds(), original->bounds());
    EXPECT_EQ(samples8(*back), samples8(*original));
    // The folder may hold nothing but the result: a temporary file left behind by the writer would
    // show up here.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"out.png"});
}

// The writer writes RGB16 images as 16-bit files on the 65535 scale.
TEST_F(PNGIO, SixteenBitImagesAreWrittenOnTheFullScale)
{
    // Three pixels of three samples, gathered round the ends and the middle of the 16-bit range.
    // The engine's full scale is 0x8000, not 0xFFFF: index 5 must come out as 65535.
    const std::vector<std::uint16_t> engine = {0, 1, 2, 0x4000, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 12345};
    const std::string path = scratch.path("deep.png");
    PNGWriter(path).write(makeRGB16(*pool, 3, 1, engine));

    int depth = 0;
    const std::vector<unsigned> file = decodeRawPNG(path, depth);
    EXPECT_EQ(depth, 16);
    ASSERT_EQ(file.size(), engine.size());
    for (std::size_t i = 0; i < engine.size(); ++i)
        EXPECT_EQ(file[i], sampleToFile16(engine[i])) << i;
    // The loop above trusts sampleToFile16 for its expectations; these two lines pin the ends of
    // the scale without it.
    EXPECT_EQ(file[5], 0xFFFFu);
    EXPECT_EQ(file[0], 0u);
}

// Saving over a 16-bit file keeps its precision: no sample moves by more than one
// unit, 0 and 65535 stay, and a second round changes nothing.
TEST_F(PNGIO, SixteenBitRoundTripsDoNotDrift)
{
    // 128 x 171 pixels of three samples are 65664, the smallest whole number of 128-pixel rows
    // that holds 65536 values. The last 128 samples stay 0 and are not checked one by one.
    Bytes rows(128 * 171 * 6, 0);  // every value 0 .. 65535 once, big-endian
    for (int i = 0; i < 65536; ++i) {
        // Value i is sample i, so the index doubles as the expected value later on. For i =
        // 0x1234, bytes 9320 and 9321 become 0x12 and 0x34.
        rows[2 * std::size_t(i)] = std::uint8_t(i >> 8);
        rows[2 * std::size_t(i) + 1] = std::uint8_t(i);
    }
    const std::string source = scratch.path("source.png");
    writeBytes(source, encodePNG(128, 171, rows, pngLayout(2, 16)));

    ImagePtr first = readPNGFile(source, *pool);
    ASSERT_EQ(first->colorMode(), ColorModeRGB16());
    const auto engine = samples16(*first);
    // An assertion that stops at the first wrong value, as a broken conversion could otherwise
    // print thousands of failures.
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(engine[std::size_t(i)], sampleFromFile16(std::uint16_t(i))) << i;

    const std::string once = scratch.path("once.png");
    PNGWriter(once).write(first);
    int depth = 0;
    const auto written = decodeRawPNG(once, depth);
    ASSERT_EQ(depth, 16);
    // The engine's scale is coarser than the file's, so neighbouring file values can meet in one
    // engine value, and a difference of one has to be allowed. The cast to int comes before the
    // subtraction because an unsigned difference of -1 would wrap to a huge number.
    for (int i = 0; i < 65536; ++i)
        ASSERT_LE(std::abs(int(written[std::size_t(i)]) - i), 1) << i;
    EXPECT_EQ(written[0], 0u);
    EXPECT_EQ(written[65535], 65535u);

    ImagePtr second = readPNGFile(once, *pool);
    // This is what stops the drift: the rounded file reads as the same engine samples as the
    // source did, so the second write has the same input as the first.
    EXPECT_EQ(samples16(*second), engine);
    const std::string twice = scratch.path("twice.png");
    PNGWriter(twice).write(second);
    EXPECT_EQ(decodeRawPNG(twice, depth), written);
}

TEST_F(PNGIO, EveryLayoutIsReadAsRGBOfItsDepth)
{
    // Two pixels a row, two rows: the expected RGB samples (on the file's scale) beside
    // the file's rows.  16-bit files give RGB16, all others RGB8.
    struct Case {
        const char* name;
        RawPNG options;
        Bytes rows;
        std::vector<unsigned> expected;
    };
    // pngLayout takes the PNG colour type (0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA),
    // the bit depth and, optionally, interlacing.
    RawPNG palette = pngLayout(3, 8);
    palette.palette = {10, 20, 30, 200, 100, 50};
    // Entry 0 is fully transparent, yet the case expects its colour 10, 20, 30 unchanged: the
    // reader must neither blend nor clear colours by their alpha.
    palette.transparency = {0, 255};
    RawPNG palette2 = pngLayout(3, 2);
    palette2.palette = palette.palette;
    // Twelve big-endian samples, with values such as 0x0080 and 0x007F that would come out wrong
    // if the two bytes were swapped. The RGBA 16 case holds the same colours with alpha put
    // between them, so it shares the expected values.
    const Bytes rgb16 = {0xFF, 0xFF, 0, 0, 0x7F, 0x7F, 0, 0x80, 0, 0x7F, 0x12, 0x34, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
    const std::vector<unsigned> rgb16Values = {65535, 0, 0x7F7F, 0x80, 0x7F, 0x1234, 256, 512, 768, 1024, 1280, 1536};
    // Samples below 8 bits are packed from the high bit down, and each row starts on a new byte.
    // In the 2-bit palette case 0x40 is 01 00 .., thus entries 1 and 0; in the 1-bit grey case
    // 0x40 is 0 1, thus black and white, with 1 stretched to 255.
    const Case cases[] = {
        {"palette with transparency", palette, {0, 1, 1, 0}, {10, 20, 30, 200, 100, 50, 200, 100, 50, 10, 20, 30}},
        {"2-bit palette", palette2, {0x40, 0x00}, {200, 100, 50, 10, 20, 30, 10, 20, 30, 10, 20, 30}},
        {"grey 8", pngLayout(0, 8), {0, 255, 128, 7}, {0, 0, 0, 255, 255, 255, 128, 128, 128, 7, 7, 7}},
        {"grey 1", pngLayout(0, 1), {0x40, 0x80}, {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
        {"grey alpha", pngLayout(4, 8), {9, 0, 200, 255, 1, 1, 2, 2}, {9, 9, 9, 200, 200, 200, 1, 1, 1, 2, 2, 2}},
        {"RGBA 8", pngLayout(6, 8), {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 1, 10, 11, 12, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"interlaced RGB", pngLayout(2, 8, true), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"grey 16",
         pngLayout(0, 16),
         {0xFF, 0xFF, 0x80, 0x00, 0, 0, 0x01, 0x02},
         {65535, 65535, 65535, 0x8000, 0x8000, 0x8000, 0, 0, 0, 0x102, 0x102, 0x102}},
        {"grey alpha 16",
         pngLayout(4, 16),
         {0x12, 0x34, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 2, 0, 3, 0, 4},
         {0x1234, 0x1234, 0x1234, 65535, 65535, 65535, 1, 1, 1, 3, 3, 3}},
        {"RGB 16", pngLayout(2, 16), rgb16, rgb16Values},
        {"interlaced RGB 16", pngLayout(2, 16, true), rgb16, rgb16Values},
        {"RGBA 16",
         pngLayout(6, 16),
         {0xFF, 0xFF, 0, 0, 0x7F, 0x7F, 0, 0, 0, 0x80, 0, 0x7F, 0x12, 0x34, 0xFF, 0xFF,
          1, 0, 2, 0, 3, 0, 9, 9, 4, 0, 5, 0, 6, 0, 9, 9},
         rgb16Values},
    };
    for (const Case& k : cases) {
        ImagePtr image = readPNGBytes(encodePNG(2, 2, k.rows, k.options), *pool);
        const bool deep = k.options.bitDepth == 16;
        // Ends the test on a wrong mode, because the mode decides whether samples16 or samples8
        // may be used below.
        ASSERT_EQ(image->colorMode(), deep ? ColorModeRGB16() : ColorModeRGB8()) << k.name;
        std::vector<unsigned> got;
        if (deep)
            for (std::uint16_t v : samples16(*image))
                got.push_back(v);
        else
            for (std::uint8_t v : samples8(*image))
                got.push_back(v);
        // The table holds values on the file's scale. 8-bit samples are compared as they stand,
        // 16-bit ones only after conversion to the engine's scale, in a copy since the case is
        // const.
        std::vector<unsigned> expected = k.expected;
        if (deep)
            for (unsigned& v : expected)
                v = sampleFromFile16(std::uint16_t(v));
        EXPECT_EQ(got, expected) << k.name;
    }
}

// Transparency of every form (alpha channels, a palette's tRNS table, interlaced or
// not, 8 and 16 bits) comes as the alpha plane at the file's depth, and a write puts it
// back unchanged whatever the colours became.
TEST_F(PNGIO, AlphaIsKeptThroughAWrite)
{
    // alpha has one value a pixel on the file's own scale. Unlike 16-bit colours it is not
    // converted: the bytes 0x80, 2 must come back as 0x8002, and full opacity as 0xFFFF.
    struct Case {
        const char* name;
        RawPNG options;
        Bytes rows;
        std::vector<unsigned> alpha;
    };
    RawPNG palette = pngLayout(3, 8);
    palette.palette = {10, 20, 30, 200, 100, 50};
    palette.transparency = {0, 255};
    const Bytes rgba8 = {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 1, 10, 11, 12, 128};
    const Case cases[] = {
        {"RGBA 8", pngLayout(6, 8), rgba8, {0, 255, 1, 128}},
        {"interlaced RGBA 8", pngLayout(6, 8, true), rgba8, {0, 255, 1, 128}},
        {"grey alpha 8", pngLayout(4, 8), {9, 0, 200, 255, 1, 1, 2, 77}, {0, 255, 1, 77}},
        {"palette with transparency", palette, {0, 1, 1, 0}, {0, 255, 255, 0}},
        {"grey alpha 16", pngLayout(4, 16), {0x12, 0x34, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0x80, 2, 0, 3, 0, 4},
         {0, 0xFFFF, 0x8002, 4}},
        {"RGBA 16",
         pngLayout(6, 16),
         {0xFF, 0xFF, 0, 0, 0x7F, 0x7F, 0, 0, 0, 0x80, 0, 0x7F, 0x12, 0x34, 0xFF, 0xFF,
          1, 0, 2, 0, 3, 0, 9, 8, 4, 0, 5, 0, 6, 0, 0, 1},
         {0, 0xFFFF, 0x0908, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share the names in.png and out.png, so from the second one on the writer
        // replaces the output of the case before, often of another layout.
        const std::string in = scratch.path("in.png");
        writeBytes(in, encodePNG(2, 2, k.rows, k.options));
        ImagePtr image = readPNGFile(in, *pool);
        const int bits = k.options.bitDepth == 16 ? 16 : 8;
        // Has to be fatal, as the next line dereferences the plane.
        ASSERT_TRUE(image->alpha());
        EXPECT_EQ(image->alpha()->bits(), bits);
        EXPECT_EQ(alphaSamples(*image), k.alpha);

        // Changing the colours between read and write shows that the alpha written is the image's
        // plane and does not depend on the colours.
        invertColours(*image);
        // Taken after the inversion and before the write. 16-bit cases leave it empty and skip the
        // colour check below.
        const std::vector<std::uint8_t> colours = bits == 8 ? samples8(*image) : std::vector<std::uint8_t>();
        const std::string out = scratch.path("out.png");
        PNGWriter(out).write(image);
        ImagePtr back = readPNGFile(out, *pool);
        EXPECT_EQ(alphaSamples(*back), k.alpha);
        if (bits == 8) {
            // This takes in pixels whose alpha is 0, so the writer may not clear or premultiply
            // the colours under full transparency.
            EXPECT_EQ(samples8(*back), colours);
        }
    }
    // A picture without transparency stays without.
    writeBytes(scratch.path("plain.png"), encodePNG(2, 1, Bytes(6, 1)));
    EXPECT_FALSE(readPNGFile(scratch.path("plain.png"), *pool)->alpha());
}

// Interlacing spreads an 8 x 8 block over seven passes. The 2 x 2 pictures above have pixels in
// passes 1, 6 and 7 only, while 37 x 29 has some in all seven and, being no multiple of 8 either
// way, leaves partial blocks at the right and bottom edges.
TEST_F(PNGIO, LargeInterlacedFilesAreComplete)
{
    ImagePtr original = makeGradientRGB8(*pool, 37, 29);
    RawPNG options;
    options.interlaced = true;
    ImagePtr back = readPNGBytes(encodePNG(37, 29, samples8(*original), options), *pool);
    EXPECT_EQ(samples8(*back), samples8(*original));
}

// A wide-gamut PNG shows its colours as a JPEG with the same profile does; a grey
// file's profile stays behind with the conversion to RGB.
TEST_F(PNGIO, ReadsItsProfile)
{
    RawPNG options;
    options.iccProfile = wideGamutICCProfile();
    EXPECT_EQ(readPNGBytes(encodePNG(2, 1, Bytes(6, 1), options), *pool)->getICCProfile(), options.iccProfile);
    RawPNG grey = pngLayout(0, 8);
    grey.iccProfile = greyICCProfile();
    // A grey profile goes as its RGB equivalent (ICCProfileSpaceTest).
    const Bytes shown = readPNGBytes(encodePNG(2, 1, Bytes(2, 1), grey), *pool)->getICCProfile();
    // The converted profile's bytes are not pinned, only that there is one and that it suits RGB
    // samples. The RGB file's profile, in contrast, must come back byte for byte.
    EXPECT_FALSE(shown.empty());
    EXPECT_TRUE(iccProfileFitsRGB(shown));
}

namespace {

// What libpng reads of a file's chunks that describe it.
struct PNGDescription {
    Bytes profile;
    std::vector<std::pair<std::string, std::string>> texts;
    // Stays 0, 0 when the file has no pHYs chunk, which is how the test tells a file without a
    // print size.
    std::pair<png_uint_32, png_uint_32> pixelsPerMetre{0, 0};
    Bytes exif;
};

// Leaves a field at its default when its chunk is absent, so an empty profile, text list or exif
// means that the file has none.
PNGDescription describePNG(const std::string& path)
{
    PNGDescription d;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // Reads through to the end of the file, not just the header, as text and eXIf chunks may also
    // stand after the image data.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 bytes = 0;
    // The pointers that libpng hands out here and below lead into the info struct, so the contents
    // are copied before it is destroyed.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &bytes) != 0)
        d.profile.assign(profile, profile + bytes);
    png_textp texts = nullptr;
    const int n = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < n; ++i)
        d.texts.emplace_back(texts[i].key, std::string(texts[i].text, texts[i].text_length));
    int unit = 0;
    png_get_pHYs(png, info, &d.pixelsPerMetre.first, &d.pixelsPerMetre.second, &unit);
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    if (png_get_eXIf_1(png, info, &exifBytes, &exif) != 0)
        d.exif.assign(exif, exif + exifBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return d;
}

} // namespace

// Finish writes over the file it read: what describes the file (profile, text, print
// size, orientation) is written back as it was; a new file carries none of it.
TEST_F(PNGIO, KeepsTheChunksThatDescribeTheFileItReplaces)
{
    RawPNG old;
    old.iccProfile = wideGamutICCProfile();
    old.texts = {{"Author", "Ann Example"}, {"Description", "the harbour at dawn"}};
    // 11811 pixels a metre is 300 dots an inch: 300 / 0.0254 = 11811.02.
    old.pixelsPerMetre = std::pair{11811u, 11811u};
    old.exif = exifTIFFWithOrientation(6);
    const std::string path = scratch.path("photo.png");
    writeBytes(path, encodePNG(4, 3, Bytes(36, 80), old));
    EXPECT_EQ(readOrientation(path), 6);

    // The second pass writes over the result of the first, so the chunks must survive two writes
    // in a row and a change of depth from 8 to 16 bits. The pictures are made in memory and differ
    // in size from the old 4 x 3 file: what is kept can come only from the file at the path.
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        ImagePtr picture = bits == 8 ? makeGradientRGB8(*pool, 20, 10)
                                     : makeRGB16(*pool, 20, 10, std::vector<std::uint16_t>(600, 0x1234));
        PNGWriter(path).write(picture);
        const PNGDescription kept = describePNG(path);
        EXPECT_EQ(kept.profile, old.iccProfile);
        EXPECT_EQ(kept.texts, old.texts);
        EXPECT_EQ(kept.pixelsPerMetre, *old.pixelsPerMetre);
        EXPECT_EQ(kept.exif, old.exif);
        EXPECT_EQ(readOrientation(path), 6);
        EXPECT_EQ(readPNGFile(path, *pool)->getICCProfile(), old.iccProfile);
    }

    // The thumbnail of an eXIf chunk shows the old pixels: it goes, the rest stays.
    Bytes withThumbnail = exifTIFFWithOrientation(6);
    // Bytes 22 to 25 are IFD0's big-endian link to the next directory, and 26 is the length of the
    // block so far. The directory appended there takes 2 + 2 * 12 + 4 = 30 bytes, so its data
    // begins at 56, the value of tag 0x0201, and is 10 bytes long, the value of tag 0x0202. A
    // change in the length of the fixture's block shifts these offsets.
    withThumbnail[25] = 26;  // IFD1 follows IFD0
    for (const std::uint8_t b : Bytes{0, 2, 0x02, 0x01, 0, 4, 0, 0, 0, 1, 0, 0, 0, 56, 0x02, 0x02, 0, 4, 0, 0, 0, 1,
                                      0, 0, 0, 10, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        withThumbnail.push_back(b);
    RawPNG thumbnailed;
    thumbnailed.exif = withThumbnail;
    writeBytes(path, encodePNG(4, 3, Bytes(36, 80), thumbnailed));
    PNGWriter(path).write(makeGradientRGB8(*pool, 20, 10));
    // Equality with the plain block means that both the 40 appended bytes and the link to them are
    // gone, while the orientation stays.
    EXPECT_EQ(describePNG(path).exif, exifTIFFWithOrientation(6));

    // Nothing lies at this path yet, so there is nothing to carry over, and the orientation falls
    // back to 1.
    const std::string fresh = scratch.path("fresh.png");
    PNGWriter(fresh).write(makeGradientRGB8(*pool, 20, 10));
    const PNGDescription none = describePNG(fresh);
    EXPECT_TRUE(none.profile.empty() && none.texts.empty() && none.exif.empty());
    EXPECT_EQ(none.pixelsPerMetre, (std::pair<png_uint_32, png_uint_32>{0, 0}));
    EXPECT_EQ(readOrientation(fresh), 1);
}

// Only the first picture of an animated file is read: writing over it would drop the
// other frames, so it is refused before any work, the file left as it was.
TEST_F(PNGIO, AnAnimatedFileIsNotWrittenOver)
{
    const auto be32 = [](std::uint32_t v) {
        return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    };
    // Builds an fcTL chunk for a frame that covers the whole 2 x 1 picture.
    const auto frameControl = [&](std::uint32_t sequence) {
        Bytes d = be32(sequence);
        for (const std::uint32_t v : {2u, 1u, 0u, 0u})  // size and place
            d.insert(d.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
        d.insert(d.end(), {0, 1, 0, 10, 0, 0});  // delay 1/10 s, no disposal, no blend
        return pngChunk("fcTL", d);
    };
    const Bytes still = encodePNG(2, 1, Bytes(6, 1));
    // declared is only the number written into acTL; the frames themselves follow from the other
    // two arguments. With defaultIsFrame an fcTL ahead of IDAT makes the still picture the first
    // frame; without it the still picture is no part of the animation.
    const auto animated = [&](std::uint32_t declared, bool defaultIsFrame, int framesAfter) {
        Bytes before = pngChunk("acTL", [&] {
            Bytes d = be32(declared);
            const Bytes plays = be32(0);
            d.insert(d.end(), plays.begin(), plays.end());
            return d;
        }());
        // fcTL and fdAT chunks draw on one counter, in file order. animated(3, true, 2) numbers
        // them fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
        std::uint32_t sequence = 0;
        if (defaultIsFrame) {
            const Bytes c = frameControl(sequence++);
            before.insert(before.end(), c.begin(), c.end());
        }
        Bytes after;
        for (int i = 0; i < framesAfter; ++i) {
            const Bytes c = frameControl(sequence++);
            after.insert(after.end(), c.begin(), c.end());
            Bytes data = be32(sequence++);
            data.insert(data.end(), {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
            const Bytes f = pngChunk("fdAT", data);
            after.insert(after.end(), f.begin(), f.end());
        }
        // acTL and the first fcTL must precede the image data, and the later frames must come
        // between it and IEND.
        return withPNGChunks(withPNGChunks(still, "IDAT", before), "IEND", after);
    };
    // pictures counts what the file holds, not what acTL declares. hidden-default.png declares one
    // frame, but its still picture is a second one that a write would lose. one-frame.png has its
    // only frame in IDAT, so replacing it loses nothing and is allowed.
    const struct {
        const char* name;
        Bytes file;
        int pictures;  // 1: written over
    } cases[] = {
        {"three.png", animated(3, true, 2), 3},
        {"hidden-default.png", animated(1, false, 1), 2},
        {"one-frame.png", animated(1, true, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        writeBytes(path, c.file);
        const ImagePtr image = readPNGFile(path, *pool);
        PNGWriter writer(path);
        if (c.pictures == 1) {
            writer.write(image);
            EXPECT_EQ(readPNGFile(path, *pool)->bounds(), image->bounds());
            continue;
        }
        // Both calls run before the loop body starts. write must refuse by itself too, for callers
        // that did not ask checkCanWrite first, and with a message that meets the same checks.
        for (const std::string& message : {messageOf([&] { writer.checkCanWrite(*image); }),
                                           messageOf([&] { writer.write(image); })}) {
            const std::string holds = "\"" + path + "\": it is animated, it holds " + std::to_string(c.pictures) +
                                      " frames";
            EXPECT_NE(message.find(holds), std::string::npos) << message;
            EXPECT_NE(message.find("the others would be lost"), std::string::npos) << message;
        }
        // Compares whole files after both attempts, so a write that fails halfway and leaves a
        // changed file is caught.
        EXPECT_EQ(readBytes(path), c.file);
    }
}

// Bytes after IEND (appended data, another file) are not read and would not be written
// back: such a file is refused as the JPEG writer refuses one; padding is no data.
TEST_F(PNGIO, AFileWithDataAfterItsEndIsNotWrittenOver)
{
    const Bytes still = encodePNG(2, 1, Bytes(6, 1));
    const auto appended = [&](Bytes tail) {
        Bytes file = still;
        file.insert(file.end(), tail.begin(), tail.end());
        return file;
    };
    // late-byte.png has its single non-zero byte after four zeros: the check has to look at the
    // whole tail, not only at its start. Sixteen zeros alone count as padding, and the file may be
    // replaced.
    const struct {
        const char* name;
        Bytes file;
        bool refused;
    } cases[] = {
        {"appended.png", appended({'P', 'K', 3, 4, 20, 0}), true},
        {"late-byte.png", appended({0, 0, 0, 0, 7}), true},
        {"padded.png", appended(Bytes(16, 0)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        writeBytes(path, c.file);
        // Reading succeeds in all three cases; the tail matters only when the file is to be
        // replaced.
        const ImagePtr image = readPNGFile(path, *pool);
        PNGWriter writer(path);
        if (!c.refused) {
            writer.write(image);
            EXPECT_EQ(readPNGFile(path, *pool)->bounds(), image->bounds());
            continue;
        }
        for (const std::string& message : {messageOf([&] { writer.checkCanWrite(*image); }),
                                           messageOf([&] { writer.write(image); })}) {
            EXPECT_NE(message.find("\"" + path + "\": it holds more data after its picture"), std::string::npos)
                << message;
            EXPECT_NE(message.find("the data would be lost"), std::string::npos) << message;
        }
        EXPECT_EQ(readBytes(path), c.file);
    }
}

TEST_F(PNGIO, RefusesDamagedFilesWithLibpngsMessage)
{
    ImagePtr picture = makeGradientRGB8(*pool, 64, 64);
    const Bytes good = encodePNG(64, 64, samples8(*picture));
    Bytes truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    Bytes corrupted = good;
    // XOR with a non-zero value changes the byte whatever it was, so the damage does not depend on
    // how the encoder compressed the picture.
    corrupted[good.size() / 2] ^= 0x5A;  // inside the image data: its CRC no longer matches
    Bytes hugeHeader = encodePNG(1, 1, Bytes(3, 0));
    // The width starts at byte 16, after the 8-byte signature and the length and type of IHDR, 4
    // bytes each. Its bytes 00 00 00 01 become 7F 00 00 01.
    hugeHeader[16] = 0x7F;  // width 0x7F000001, beyond the default limits
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {{"truncated", truncated}, {"corrupted", corrupted}, {"not a PNG", Bytes{'n', 'o'}}, {"empty", {}},
                 {"huge size", hugeHeader}};
    for (const auto& k : cases) {
        // A file that is read by mistake is recorded as a failure and the loop goes on to the next
        // kind of damage. The check looks only for the prefix common to these messages, as the
        // rest differs with the damage.
        try {
            readPNGBytes(k.bytes, *pool);
            ADD_FAILURE() << k.name << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("PNG error reading"), std::string::npos) << k.name << e.what();
        }
    }
}

} // namespace hm::test

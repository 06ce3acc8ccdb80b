#include "MessageOf.h"
#include "tincture/ExifThumbnail.h"
#include "tincture/Image.h"
#include "tincture/JPEGWriter.h"
#include "tincture/io/IoFixtures.h"
#include "tincture/nodes/JPEGReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace hm::test {

namespace {

struct JPEGIO : ::testing::Test {
    boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;

    Bytes gradientJPEG(int w, int h, const RawJPEG& options = {})
    {
        Bytes pixels(std::size_t(w) * h * options.components);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint8_t((i / options.components % w) * 200 / w + 20);
        return encodeJPEG(w, h, pixels, options);
    }
};

// A camera's Exif segment: IFD0 (Make, a link to the Exif IFD), the Exif IFD, and IFD1
// with a 10-byte thumbnail, in camera order (thumbnail last) or with IFD1 and the
// thumbnail before the rest.  Also the same segment as it must be carried over.
struct ExifCase {
    Bytes segment;
    Bytes withoutThumbnail;
};

ExifCase exifSegment(bool bigEndian, bool thumbnailLast)
{
    Bytes t(104, 0);
    const auto put16 = [&](std::size_t at, unsigned v) {
        t[at + (bigEndian ? 1 : 0)] = std::uint8_t(v);
        t[at + (bigEndian ? 0 : 1)] = std::uint8_t(v >> 8);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            t[at + (bigEndian ? 3 - i : i)] = std::uint8_t(v >> (8 * i));
    };
    const auto entry = [&](std::size_t at, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        put16(at, tag), put16(at + 2, type), put32(at + 4, count), put32(at + 8, value);
    };
    t[0] = t[1] = bigEndian ? 'M' : 'I';
    put16(2, 42);
    put32(4, 8);
    const std::size_t ifd1 = thumbnailLast ? 64 : 38;
    const std::size_t thumb = ifd1 + 30;
    const std::size_t make = thumbnailLast ? 38 : 78;
    const std::size_t exif = make + 8;
    put16(8, 2);
    entry(10, 0x010F, 2, 8, std::uint32_t(make));
    entry(22, 0x8769, 4, 1, std::uint32_t(exif));
    put32(34, std::uint32_t(ifd1));
    std::memcpy(&t[make], "Camera1", 8);
    put16(exif, 1);
    entry(exif + 2, 0x9000, 7, 4, 0);
    std::memcpy(&t[exif + 10], "0230", 4);
    put16(ifd1, 2);
    entry(ifd1 + 2, 0x0201, 4, 1, std::uint32_t(thumb));
    entry(ifd1 + 14, 0x0202, 4, 1, 10);
    for (std::size_t i = 0; i < 10; ++i)
        t[thumb + i] = std::uint8_t(0xA0 + i);

    ExifCase c;
    c.segment.assign(6 + t.size(), 0);
    std::memcpy(c.segment.data(), "Exif", 4);
    std::copy(t.begin(), t.end(), c.segment.begin() + 6);
    c.withoutThumbnail = c.segment;
    std::fill_n(c.withoutThumbnail.begin() + 6 + 34, 4, 0);
    if (thumbnailLast)
        c.withoutThumbnail.resize(6 + ifd1);
    return c;
}

} // namespace

// The Exif thumbnail shows the old pixels: IFD0's link to it goes, and its bytes too
// where they end the segment; every other byte is kept.  What cannot be followed is
// kept whole.
TEST(ExifThumbnail, IsDroppedAndTheRestKept)
{
    const ExifCase little = exifSegment(false, true);
    const ExifCase big = exifSegment(true, true);
    const ExifCase first = exifSegment(false, false);
    Bytes noThumbnail = little.withoutThumbnail;
    Bytes cut = little.segment;
    cut.resize(6 + 40);  // IFD0 whole, its values gone
    Bytes loop = little.segment;
    loop[6 + 34] = 8;  // IFD1 is IFD0 again, which cannot be cut off
    Bytes loopKept = loop;
    std::fill_n(loopKept.begin() + 6 + 34, 4, 0);
    // The Exif IFD moved behind the thumbnail, its pointer of type IFD (13).
    Bytes exifLast = little.segment;
    exifLast[6 + 24] = 13;
    exifLast[6 + 30] = std::uint8_t(exifLast.size() - 6);
    for (const std::uint8_t b : Bytes{1, 0, 0x00, 0x90, 7, 0, 4, 0, 0, 0, '0', '2', '3', '0', 0, 0, 0, 0})
        exifLast.push_back(b);
    Bytes exifLastKept = exifLast;
    std::fill_n(exifLastKept.begin() + 6 + 34, 4, 0);
    const struct {
        const char* name;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"little-endian, thumbnail last", little.segment, little.withoutThumbnail},
        {"big-endian, thumbnail last", big.segment, big.withoutThumbnail},
        {"thumbnail before the rest", first.segment, first.withoutThumbnail},
        {"no thumbnail", noThumbnail, noThumbnail},
        {"cut short", cut, cut},
        {"IFD1 is IFD0", loop, loopKept},
        {"Exif IFD after the thumbnail", exifLast, exifLastKept},
        {"not Exif", Bytes{'h', 't', 't', 'p', ':', '/'}, Bytes{'h', 't', 't', 'p', ':', '/'}},
        {"empty", Bytes{}, Bytes{}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(exifWithoutThumbnail(k.in), k.out) << k.name;
}

TEST_F(JPEGIO, TheOldExifThumbnailIsNotCarriedOver)
{
    const ExifCase exif = exifSegment(false, true);
    RawJPEG old;
    old.markers = {{JPEG_APP0 + 1, exif.segment}, {JPEG_COM, Bytes{'h', 'i'}}};
    const std::string path = scratch.path("photo.jpg");
    writeBytes(path, gradientJPEG(64, 48, old));
    JPEGWriter(path).write(makeGradientRGB8(*pool, 32, 16));
    const auto markers = readJPEGMarkers(path);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[1].data, exif.withoutThumbnail);
    EXPECT_EQ(markers[2].data, (Bytes{'h', 'i'}));
}

TEST_F(JPEGIO, RoundTripStaysCloseAndWritesPlainJFIF)
{
    ImagePtr original = makeGradientRGB8(*pool, 300, 200);
    const std::string path = scratch.path("out.jpg");
    JPEGWriter(path).write(original);

    ImagePtr back = readJPEGFile(path, *pool);
    ASSERT_EQ(back->bounds(), original->bounds());
    EXPECT_EQ(back->colorMode(), ColorModeRGB8());
    const auto a = samples8(*original);
    const auto b = samples8(*back);
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 6);
    EXPECT_TRUE(back->getICCProfile().empty());

    const auto markers = readJPEGMarkers(path);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].code, JPEG_APP0);
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"out.jpg"});
}

// Large enough for the reader to map the image's pages on a helper thread.
TEST_F(JPEGIO, LargeImagesRoundTrip)
{
    ImagePtr original = makeGradientRGB8(*pool, 2304, 1300);
    const std::string path = scratch.path("large.jpg");
    JPEGWriter(path).write(original);
    ImagePtr back = readJPEGFile(path, *pool);
    ASSERT_EQ(back->bounds(), original->bounds());
    const auto a = samples8(*original);
    const auto b = samples8(*back);
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 6);
}

TEST_F(JPEGIO, KeepsCommentAndApplicationSegmentsInOrder)
{
    const Bytes profile = {'p', 'r', 'o', 'f', 'i', 'l', 'e', '!'};
    RawJPEG old;
    old.markers = {{JPEG_APP0 + 1, Bytes{'E', 'x', 'i', 'f', 0, 0, 1, 2, 3}},
                   iccChunk(1, 1, profile),
                   {JPEG_COM, Bytes{'h', 'e', 'l', 'l', 'o'}}};
    // Transform 0 (RGB data): kept over the new YCbCr data it would garble the colours.
    const JPEGMarker adobe{JPEG_APP0 + 14, Bytes{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0}};
    RawJPEG withAdobe = old;
    withAdobe.markers.insert(withAdobe.markers.begin() + 2, adobe);
    const std::string path = scratch.path("photo.jpg");
    writeBytes(path, gradientJPEG(64, 48, withAdobe));
    ASSERT_EQ(readJPEGMarkers(path).size(), 5u);  // the library's JFIF header first

    ImagePtr picture = makeGradientRGB8(*pool, 32, 16);
    JPEGWriter(path).write(picture);
    const auto markers = readJPEGMarkers(path);
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers[0].code, JPEG_APP0);
    EXPECT_EQ(markers[0].data.size(), 14u);  // one JFIF header
    for (std::size_t i = 0; i < old.markers.size(); ++i) {
        EXPECT_EQ(markers[i + 1].code, old.markers[i].code) << i;
        EXPECT_EQ(markers[i + 1].data, old.markers[i].data) << i;
    }
    ImagePtr back = readJPEGFile(path, *pool);
    EXPECT_EQ(back->bounds(), (Rect{0, 0, 32, 16}));
    EXPECT_EQ(back->getICCProfile(), profile);
    const auto expected = samples8(*picture);
    const auto got = samples8(*back);
    double error = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        error += std::abs(int(expected[i]) - int(got[i]));
    EXPECT_LT(error / double(expected.size()), 3.0);
}

// The JFIF header holds the print size: a 300 x 240 dpi file stays one.
TEST_F(JPEGIO, TheOldJFIFHeaderIsKeptWithItsDensity)
{
    RawJPEG old;
    old.markers = {{JPEG_APP0 + 1, Bytes{'E', 'x', 'i', 'f', 0, 0, 1}}};
    Bytes file = gradientJPEG(64, 48, old);
    ASSERT_EQ(std::string(file.begin() + 6, file.begin() + 11), std::string("JFIF\0", 5));
    const Bytes density = {1, 0x01, 0x2C, 0x00, 0xF0};  // dots per inch, 300, 240
    std::copy(density.begin(), density.end(), file.begin() + 13);
    const std::string path = scratch.path("print.jpg");
    writeBytes(path, file);
    const JPEGMarker jfif = readJPEGMarkers(path).at(0);

    JPEGWriter(path).write(makeGradientRGB8(*pool, 32, 16));
    const auto markers = readJPEGMarkers(path);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].code, JPEG_APP0);
    EXPECT_EQ(markers[0].data, jfif.data);
    EXPECT_EQ(markers[1].data, old.markers[0].data);
    EXPECT_EQ(readJPEGFile(path, *pool)->bounds(), (Rect{0, 0, 32, 16}));
}

TEST_F(JPEGIO, ICCProfileIsBuiltOnlyFromAConsistentSetOfChunks)
{
    const Bytes a = {1, 2, 3}, b = {4, 5}, c = {9};
    struct Case {
        const char* name;
        std::vector<JPEGMarker> markers;
        Bytes expected;
    };
    const JPEGMarker tooShort{JPEG_APP0 + 2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1}};
    const Case cases[] = {
        {"in file order 2/2 then 1/2", {iccChunk(2, 2, b), iccChunk(1, 2, a)}, {1, 2, 3, 4, 5}},
        {"none", {}, {}},
        {"13-byte marker ignored", {tooShort, iccChunk(1, 1, a)}, a},
        {"sequence 0 skipped", {iccChunk(0, 1, c), iccChunk(1, 1, a)}, a},
        {"sequence beyond count skipped", {iccChunk(1, 1, a), iccChunk(3, 1, c)}, a},
        {"missing chunk", {iccChunk(1, 3, a), iccChunk(3, 3, b)}, {}},
        {"counts disagree", {iccChunk(1, 2, a), iccChunk(2, 3, b)}, {}},
        {"later duplicate wins", {iccChunk(1, 2, c), iccChunk(2, 2, b), iccChunk(1, 2, a)}, {1, 2, 3, 4, 5}},
    };
    for (const Case& k : cases) {
        RawJPEG options;
        options.markers = k.markers;
        ImagePtr image = readJPEGBytes(gradientJPEG(16, 16, options), *pool);
        EXPECT_EQ(image->getICCProfile(), k.expected) << k.name;
    }
}

TEST_F(JPEGIO, ProgressiveFilesAreRead)
{
    RawJPEG options;
    options.progressive = true;
    ImagePtr image = readJPEGBytes(gradientJPEG(40, 30, options), *pool);
    EXPECT_EQ(image->bounds(), (Rect{0, 0, 40, 30}));
}

// Greyscale, RGB, CMYK and YCCK files as other programs write them all open as RGB8,
// CMYK as the colour engine converts it through the file's profile.  CMYK photo files
// hold inverted samples (255 = no ink) behind an Adobe segment.
TEST_F(JPEGIO, OtherColourModelsAreReadAsRGB)
{
    const Bytes profile = cmykICCProfile();
    const Bytes ink = {0, 127, 255, 55};
    const Bytes inverted = {255, 128, 0, 200};
    const Bytes printed = cmykToSRGB(profile, ink);
    struct Case {
        const char* name;
        RawJPEG options;
        Bytes pixel;
        Bytes rgb;
    };
    auto layout = [](int components, J_COLOR_SPACE in, std::optional<J_COLOR_SPACE> file = {}) {
        RawJPEG o;
        o.components = components;
        o.space = in;
        o.fileSpace = file;
        return o;
    };
    auto cmyk = [&](J_COLOR_SPACE file, bool adobe) {
        RawJPEG o = layout(4, JCS_CMYK, file);
        o.adobeMarker = adobe;
        o.markers = {iccChunk(1, 1, profile)};
        return o;
    };
    const Case cases[] = {
        {"grey", layout(1, JCS_GRAYSCALE), {77}, {77, 77, 77}},
        {"RGB without transform", layout(3, JCS_RGB, JCS_RGB), {200, 30, 90}, {200, 30, 90}},
        {"Adobe CMYK", cmyk(JCS_CMYK, true), inverted, printed},
        {"Adobe YCCK", cmyk(JCS_YCCK, true), inverted, printed},
        {"plain CMYK", cmyk(JCS_CMYK, false), ink, printed},
    };
    for (const Case& k : cases) {
        Bytes pixels;
        for (int i = 0; i < 16 * 16; ++i)
            pixels.insert(pixels.end(), k.pixel.begin(), k.pixel.end());
        ImagePtr image = readJPEGBytes(encodeJPEG(16, 16, pixels, k.options), *pool);
        ASSERT_EQ(image->colorMode(), ColorModeRGB8()) << k.name;
        EXPECT_TRUE(image->getICCProfile().empty()) << k.name;  // the pixels are sRGB now
        const auto got = samples8(*image);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], k.rgb[i % 3], 2) << k.name << " sample " << i;
    }

    const Bytes twoComponents = encodeJPEG(8, 8, Bytes(128, 9), layout(2, JCS_UNKNOWN));
    EXPECT_NE(messageOf([&] { readJPEGBytes(twoComponents, *pool); }).find("expected a greyscale, RGB or CMYK JPEG"),
              std::string::npos);
}

// Without a profile that converts its inks, a CMYK file has no defined colours.
TEST_F(JPEGIO, CMYKWithoutAUsableProfileIsRefused)
{
    const struct {
        const char* name;
        std::vector<JPEGMarker> markers;
        const char* message;
    } cases[] = {
        {"no profile", {}, "is CMYK without an ICC profile, so its inks cannot be turned into RGB colours"},
        {"an RGB profile", {iccChunk(1, 1, minimalICCProfile())}, "not for CMYK data"},
        {"a CMYK profile without tables", {iccChunk(1, 1, minimalICCProfile("CMYK"))}, "cannot convert CMYK"},
        {"not a profile", {iccChunk(1, 1, Bytes(200, 'x'))}, "cannot be read"},
    };
    for (const auto& k : cases) {
        RawJPEG options;
        options.components = 4;
        options.space = JCS_CMYK;
        options.markers = k.markers;
        const std::string message = messageOf([&] { readJPEGBytes(gradientJPEG(16, 16, options), *pool); });
        EXPECT_NE(message.find(k.message), std::string::npos) << k.name << ": " << message;
    }
}

// A CMYK profile describes the file's inks, not the RGB pixels made from them: the
// reader drops it, and saving over the file does not carry it into the new RGB file.
TEST_F(JPEGIO, ProfilesOfOtherColourModelsStayBehind)
{
    RawJPEG cmyk;
    cmyk.components = 4;
    cmyk.space = JCS_CMYK;
    cmyk.markers = {iccChunk(1, 1, cmykICCProfile()), {JPEG_COM, Bytes{'k', 'e', 'e', 'p'}}};
    const std::string path = scratch.path("print.jpg");
    writeBytes(path, gradientJPEG(16, 16, cmyk));
    ImagePtr image = readJPEGFile(path, *pool);
    EXPECT_TRUE(image->getICCProfile().empty());

    JPEGWriter(path).write(image);
    const auto markers = readJPEGMarkers(path);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].code, JPEG_APP0);
    EXPECT_EQ(markers[1].code, JPEG_COM);

    RawJPEG rgb;
    rgb.markers = {iccChunk(1, 1, minimalICCProfile())};
    writeBytes(path, gradientJPEG(16, 16, rgb));
    EXPECT_EQ(readJPEGFile(path, *pool)->getICCProfile(), minimalICCProfile());
    JPEGWriter(path).write(makeGradientRGB8(*pool, 8, 8));
    EXPECT_EQ(readJPEGFile(path, *pool)->getICCProfile(), minimalICCProfile());
}

TEST_F(JPEGIO, RefusesDamagedFilesWithTheLibrarysMessage)
{
    const Bytes good = gradientJPEG(256, 256);
    std::size_t scan = 0;
    while (scan + 1 < good.size() && !(good[scan] == 0xFF && good[scan + 1] == 0xDA))
        ++scan;
    const std::size_t middle = (scan + good.size()) / 2;
    Bytes truncated(good.begin(), good.begin() + std::ptrdiff_t(middle));
    // An end-of-image marker in the middle of the entropy-coded data.
    Bytes early = good;
    early[middle] = 0xFF;
    early[middle + 1] = 0xD9;
    // Sample precision 12 in the frame header.
    Bytes precision = good;
    for (std::size_t i = 0; i + 4 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xC0) {
            precision[i + 4] = 12;
            break;
        }
    const struct {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"truncated", truncated, "Premature end of JPEG file"},
        {"marker inside the data", early, "Corrupt JPEG data"},
        {"12-bit", precision, "Unsupported JPEG data precision 12"},
        {"not a JPEG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Not a JPEG file"},
        {"empty", Bytes{}, "Empty input file"},
    };
    for (const auto& k : cases) {
        const std::string message = messageOf([&] { readJPEGBytes(k.bytes, *pool); });
        EXPECT_NE(message.find(k.message), std::string::npos) << k.name << ": " << message;
    }
    const std::string path = scratch.path("damaged.jpg");
    writeBytes(path, early);
    const std::string named = messageOf([&] { readJPEGFile(path, *pool); });
    EXPECT_NE(named.find("\"" + path + "\": Corrupt JPEG data"), std::string::npos) << named;

    // Stray bytes between the header's segments cost no pixel: the file is read.
    Bytes strayInHeader = good;
    strayInHeader.insert(strayInHeader.begin() + std::ptrdiff_t(scan), 8, 0x55);
    EXPECT_EQ(samples8(*readJPEGBytes(strayInHeader, *pool)), samples8(*readJPEGBytes(good, *pool)));
}

// Bytes after the last whole scan stand behind every pixel: the file reads as without
// them.  Left over before the next scan they are the trace of a scan out of step, and
// before the end of a file that lacks scans they hide that it is coarse.
TEST_F(JPEGIO, BytesAfterTheLastWholeScanCostNoPixel)
{
    RawJPEG progressive;
    progressive.progressive = true;
    const Bytes baseline = gradientJPEG(256, 256);
    const Bytes refined = gradientJPEG(256, 256, progressive);
    const auto padded = [](Bytes b, std::size_t at, std::size_t n, std::uint8_t value) {
        b.insert(b.begin() + std::ptrdiff_t(at), n, value);
        return b;
    };
    std::vector<std::size_t> scans;
    for (std::size_t i = 0; i + 1 < refined.size(); ++i)
        if (refined[i] == 0xFF && refined[i + 1] == 0xDA)
            scans.push_back(i);
    ASSERT_GE(scans.size(), 3u);
    Bytes lastScanMissing(refined.begin(), refined.begin() + std::ptrdiff_t(scans.back()));
    lastScanMissing.insert(lastScanMissing.end(), {0, 0, 0, 0, 0xFF, 0xD9});
    const struct {
        const char* name;
        Bytes bytes;
        Bytes whole;  // the file it must read as; empty: refused
    } cases[] = {
        {"baseline, 8 zeros before the end", padded(baseline, baseline.size() - 2, 8, 0), baseline},
        {"baseline, 64 zeros before the end", padded(baseline, baseline.size() - 2, 64, 0), baseline},
        {"baseline, 64 other bytes before the end", padded(baseline, baseline.size() - 2, 64, 0x55), baseline},
        {"progressive, 64 zeros before the end", padded(refined, refined.size() - 2, 64, 0), refined},
        {"progressive, bytes between scans", padded(refined, scans[2], 8, 0), {}},
        {"progressive without its last scan, bytes before the end", lastScanMissing, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.whole.empty()) {
            const std::string message = messageOf([&] { readJPEGBytes(k.bytes, *pool); });
            EXPECT_NE(message.find("extraneous bytes before marker"), std::string::npos) << message;
            EXPECT_NE(message.find("the file is damaged and its picture cannot be read whole"), std::string::npos)
                << message;
        } else {
            EXPECT_EQ(samples8(*readJPEGBytes(k.bytes, *pool)), samples8(*readJPEGBytes(k.whole, *pool)));
        }
    }
}

// A file whose scans are all there but whose end marker is missing is read, as the
// JPEG tools read it; one cut after a whole scan of a progressive file lacks detail and
// is refused.
TEST_F(JPEGIO, AFileWithoutItsEndMarkerIsReadWhenItsScansAreComplete)
{
    RawJPEG progressive;
    progressive.progressive = true;
    const Bytes baseline = gradientJPEG(64, 48);
    const Bytes refined = gradientJPEG(64, 48, progressive);
    const auto withoutEnd = [](Bytes b) {
        b.resize(b.size() - 2);  // FF D9
        return b;
    };
    // Cut just before the last scan's header.
    Bytes lastScanMissing = refined;
    for (std::size_t i = refined.size() - 2; i > 0; --i)
        if (refined[i] == 0xFF && refined[i + 1] == 0xDA) {
            lastScanMissing.resize(i);
            break;
        }
    ASSERT_LT(lastScanMissing.size(), refined.size());
    const struct {
        const char* name;
        Bytes bytes;
        Bytes whole;  // the file it must read as; empty: refused
    } cases[] = {
        {"baseline", withoutEnd(baseline), baseline},
        {"progressive", withoutEnd(refined), refined},
        {"progressive without its last scan", lastScanMissing, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.whole.empty()) {
            const std::string message = messageOf([&] { readJPEGBytes(k.bytes, *pool); });
            EXPECT_NE(message.find("Premature end of JPEG file"), std::string::npos) << message;
        } else {
            EXPECT_EQ(samples8(*readJPEGBytes(k.bytes, *pool)), samples8(*readJPEGBytes(k.whole, *pool)));
        }
    }
}

// Only the first picture of a file is read: one that holds more (a multi-picture index,
// pictures or other data after the end marker) is refused before any work, as it is.
// The walk to the end marker passes what looks like one inside segments and scan data.
TEST_F(JPEGIO, AFileOfSeveralPicturesIsNotWrittenOver)
{
    Bytes noise(std::size_t(48) * 40 * 3);
    std::uint32_t seed = 7;
    for (std::uint8_t& b : noise)
        b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const auto picture = [&](bool progressive, std::vector<JPEGMarker> markers = {}) {
        RawJPEG o;
        o.progressive = progressive;
        o.restartRows = 1;
        o.markers = std::move(markers);
        return encodeJPEG(48, 40, noise, o);
    };
    const auto plus = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A comment that holds an end marker and a start marker, as an Exif thumbnail does.
    const JPEGMarker lookalike{JPEG_COM, {0xFF, 0xD9, 0xFF, 0xD8, 'x'}};
    const JPEGMarker mpf{JPEG_APP0 + 2, {'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                                         0x00, 0xB0, 7, 0, 4, 0, 0, 0, '0', '1', '0', '0',
                                         0x01, 0xB0, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}};
    const Bytes baseline = picture(false, {lookalike});
    const Bytes progressive = picture(true, {lookalike});
    const std::string several = "pictures (a multi-picture file)";
    const std::string after = "more data after its picture";
    const struct {
        const char* name;
        Bytes file;
        std::string refused;  // empty: written over
    } cases[] = {
        {"padded.jpg", plus(baseline, Bytes{0, 0xFF, 0xFF, 0}), ""},
        {"progressive-padded.jpg", plus(progressive, Bytes(64, 0)), ""},
        {"no-end-marker.jpg", Bytes(baseline.begin(), baseline.end() - 2), ""},
        {"appended.jpg", plus(baseline, picture(false)), after},
        {"progressive-appended.jpg", plus(progressive, Bytes{0, 0, 'g', 'a', 'i', 'n'}), after},
        {"index.jpg", picture(false, {mpf}), "2 " + several},
        {"index-and-pictures.jpg", plus(picture(true, {mpf}), picture(false)), "2 " + several},
        // A segment that does not fit hides whatever follows it.
        {"length-0-then-a-picture.jpg",
         plus(plus(Bytes(baseline.begin(), baseline.end() - 2), Bytes{0xFF, 0xE1, 0, 0, 0xFF, 0xD9}), picture(false)),
         after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        writeBytes(path, c.file);
        const ImagePtr image = readJPEGFile(path, *pool);
        JPEGWriter writer(path);
        if (c.refused.empty()) {
            writer.write(image);
            EXPECT_EQ(readJPEGFile(path, *pool)->bounds(), image->bounds());
            std::filesystem::remove(path);
            continue;
        }
        for (const std::string& message : {messageOf([&] { writer.checkCanWrite(*image); }),
                                           messageOf([&] { writer.write(image); })}) {
            EXPECT_NE(message.find("cannot write over \"" + path + "\": it holds " + c.refused), std::string::npos)
                << message;
            EXPECT_NE(message.find("so the others would be lost"), std::string::npos) << message;
        }
        EXPECT_EQ(readBytes(path), c.file);
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{c.name});
        std::filesystem::remove(path);
    }
}

// A camera's multi-picture index lists larger previews of the first picture after its
// end: made from the old pixels, they go with the index, as the Exif thumbnail goes.  A
// picture of another type, data beyond the last preview, or an index that does not add
// up still refuses the file.
TEST_F(JPEGIO, PreviewsListedInAMultiPictureIndexGoWithIt)
{
    const JPEGMarker comment{JPEG_COM, {'s', 'h', 'o', 't'}};
    RawJPEG withComment;
    withComment.markers = {comment};
    const Bytes first = gradientJPEG(48, 40, withComment);
    const Bytes preview = gradientJPEG(16, 12);
    const std::uint32_t large = 0x010001, fullHD = 0x010002, undefined = 0x000000;
    const auto plus = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A little-endian index with a field (a file position) set to v.
    const auto patched = [](Bytes b, std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            b[at + i] = std::uint8_t(v >> (8 * i));
        return b;
    };
    constexpr std::size_t kCountAt = kMPFTIFFAt + 30, kTableBytesAt = kMPFTIFFAt + 38, kTableAt = kMPFTIFFAt + 42;
    constexpr std::size_t kSecondOffsetAt = kMPFTIFFAt + kMPFTableAt + 16 + 8;
    const Bytes onePreview = multiPictureJPEG(first, {{large, preview}});
    const std::size_t previewAt = kMPFTIFFAt + (onePreview[kSecondOffsetAt] | onePreview[kSecondOffsetAt + 1] << 8);
    // An unlisted picture between the first and the listed preview.
    Bytes hidden = patched(onePreview, kSecondOffsetAt, std::uint32_t(previewAt - kMPFTIFFAt + first.size()));
    hidden.insert(hidden.begin() + std::ptrdiff_t(previewAt), first.begin(), first.end());
    const std::string several = "2 pictures (a multi-picture file)";
    const std::string after = "more data after its picture";
    const struct {
        const char* name;
        Bytes file;
        std::string refused;  // empty: written over
    } cases[] = {
        {"preview.jpg", onePreview, ""},
        {"previews-big-endian-padded.jpg",
         plus(multiPictureJPEG(first, {{large, preview}, {fullHD, preview}}, true), Bytes{0, 0xFF, 0}), ""},
        {"first-only.jpg", multiPictureJPEG(first, {}), ""},
        {"preview-and-gain-map.jpg", multiPictureJPEG(first, {{large, preview}, {undefined, preview}}), several},
        {"previews-and-appended.jpg",
         plus(multiPictureJPEG(first, {{large, preview}, {fullHD, preview}}), Bytes{0, 'x', 'y'}), after},
        {"first-only-and-appended.jpg", plus(multiPictureJPEG(first, {}), preview), after},
        {"count-short-of-its-table.jpg", patched(onePreview, kCountAt, 1), after},
        {"table-beyond-its-segment.jpg", patched(onePreview, kTableAt, 0xFFF0), several},
        {"table-beyond-its-count.jpg", patched(onePreview, kTableBytesAt, 48), several},
        {"preview-beyond-the-file.jpg", patched(onePreview, kSecondOffsetAt, 0x10000), several},
        {"preview-inside-the-first.jpg", patched(onePreview, kSecondOffsetAt, 4), several},
        {"a-picture-before-the-preview.jpg", hidden, after},
        {"a-preview-range-over-two-pictures.jpg",
         plus(patched(onePreview, kSecondOffsetAt - 4, std::uint32_t(preview.size() + first.size())), first), after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        writeBytes(path, c.file);
        const ImagePtr image = readJPEGFile(path, *pool);
        JPEGWriter writer(path);
        if (c.refused.empty()) {
            writer.write(image);
            EXPECT_EQ(readJPEGFile(path, *pool)->bounds(), image->bounds());
            std::vector<JPEGMarker> markers = readJPEGMarkers(path);
            EXPECT_TRUE(std::none_of(markers.begin(), markers.end(), [](const JPEGMarker& m) {
                return m.code == JPEG_APP0 + 2 && m.data.size() >= 4 && std::memcmp(m.data.data(), "MPF", 4) == 0;
            }));
            EXPECT_TRUE(std::any_of(markers.begin(), markers.end(),
                                    [&](const JPEGMarker& m) { return m.code == comment.code && m.data == comment.data; }));
            const Bytes written = readBytes(path);
            ASSERT_GE(written.size(), 2u);
            EXPECT_EQ(Bytes(written.end() - 2, written.end()), (Bytes{0xFF, 0xD9}));
            const JPEGPictures now = readJPEGPictures(path);
            EXPECT_EQ(now.pictures, 1u);
            EXPECT_FALSE(now.dataAfterEnd);
        } else {
            const std::string message = messageOf([&] { writer.write(image); });
            EXPECT_NE(message.find("cannot write over \"" + path + "\": it holds " + c.refused), std::string::npos)
                << message;
            EXPECT_EQ(readBytes(path), c.file);
        }
        std::filesystem::remove(path);
    }
}

TEST_F(JPEGIO, MaskImagesAreWrittenAsGrey)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 2047};
    const std::int16_t values[] = {0x4000, 0x3FFF, 64 * 100, 63, -5, 0x5000};
    const std::uint8_t grey[] = {255, 255, 100, 0, 0, 255};
    ImagePtr image = Image::createAtOrigin(*pool, {16 * 6, 16}, mask);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16 * 6; ++x)
            *reinterpret_cast<std::int16_t*>(image->pixelAt(x, y)) = values[x / 16];
    const std::string path = scratch.path("mask.jpg");
    JPEGWriter(path).write(image);
    ImagePtr back = readJPEGFile(path, *pool);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back->pixelAt(16 * i + 8, 8)[c], grey[i], 1) << i;
}

} // namespace hm::test

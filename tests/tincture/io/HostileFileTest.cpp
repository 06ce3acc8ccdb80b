// Tiny files whose headers claim far more than they hold, or far more work than their
// pixels need: each is refused with a clear message, with little memory, while files
// of the same shape that real programs write still open.

#include "MessageOf.h"
#include "tincture/Image.h"
#include "tincture/Orientation.h"
#include "tincture/PNGWriter.h"
#include "tincture/TIFFMetadata.h"
#include "tincture/TIFFWriter.h"
#include "tincture/io/IoFixtures.h"
#include "tincture/io/MemoryPeak.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace hm::test {

namespace {

using Reader = ImagePtr (*)(const Bytes&, PixelPool&);

constexpr std::size_t kMemoryBound = std::size_t(64) << 20;

void putBig32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (24 - 8 * i)));
}

// A PNG chunk with its CRC; `length` is what its header claims.
void pngChunk(Bytes& out, const char* type, const Bytes& data, std::uint32_t length)
{
    putBig32(out, length);
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBig32(out, std::uint32_t(::crc32(0, typed.data(), uInt(typed.size()))));
}

// The signature and header of a 16 x 16 8-bit RGB PNG, then a chunk of `type` that
// claims `length` bytes and holds three.
Bytes pngWithChunkClaim(const char* type, std::uint32_t length)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBig32(header, 16);
    putBig32(header, 16);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    pngChunk(out, "IHDR", header, 13);
    putBig32(out, length);
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), {'a', 'b', 'c'});
    return out;
}

// A 16 x 16 8-bit RGB TIFF that claims tiles of tile x tile pixels.
Bytes tiffWithTileClaim(std::uint32_t tile)
{
    const std::uint32_t tail = tiffTailOffset(10);
    return tiffFromEntries({{256, 4, 1, 16},
                            {257, 4, 1, 16},
                            {258, 3, 1, 8},
                            {259, 3, 1, 1},
                            {262, 3, 1, 2},
                            {277, 3, 1, 3},
                            {322, 4, 1, tile},
                            {323, 4, 1, tile},
                            {324, 4, 1, tail},
                            {325, 4, 1, 16}},
                           Bytes(16, 7));
}

// A one-pixel-wide 8-bit RGB TIFF of `rows` one-row strips whose tables would lie
// beyond the end of the file.
Bytes tiffWithStripClaim(std::uint32_t rows)
{
    const std::uint32_t tail = tiffTailOffset(9);
    return tiffFromEntries({{256, 4, 1, 1},
                            {257, 4, 1, rows},
                            {258, 3, 1, 8},
                            {259, 3, 1, 1},
                            {262, 3, 1, 2},
                            {273, 4, rows, tail},
                            {277, 3, 1, 3},
                            {278, 4, 1, 1},
                            {279, 4, rows, tail}},
                           Bytes(3, 7));
}
// A 2 x 2 8-bit RGB TIFF whose first directory, or its Exif directory, names one value
// of `valueBytes` bytes in `times` private tags.
Bytes tiffNamingOneValue(std::uint32_t times, std::uint32_t valueBytes, bool exif)
{
    const std::uint32_t own = exif ? 1 : times;
    std::vector<TIFFEntry> entries = {{256, 4, 1, 2}, {257, 4, 1, 2}, {258, 3, 3, 0}, {259, 3, 1, 1},
                                      {262, 3, 1, 2}, {273, 4, 1, 0}, {277, 3, 1, 3}, {278, 4, 1, 2},
                                      {279, 4, 1, 12}, {284, 3, 1, 1}};
    const std::uint32_t tail = tiffTailOffset(entries.size() + own);
    entries[2].value = tail;
    entries[5].value = tail + 6;
    const std::uint32_t subAt = tail + 6 + 12;
    const std::uint32_t subBytes = exif ? 2 + 12 * times + 4 : 0;
    const std::uint32_t valueAt = subAt + subBytes;
    std::vector<TIFFEntry> named;
    for (std::uint32_t i = 0; i < times; ++i)
        named.push_back({60000 + i, 7, valueBytes, valueAt});
    if (exif)
        entries.push_back({34665, 4, 1, subAt});
    else
        entries.insert(entries.end(), named.begin(), named.end());
    Bytes rest = {8, 0, 8, 0, 8, 0};
    rest.resize(rest.size() + 12, 0x40);
    if (exif) {
        const auto put = [&](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                rest.push_back(std::uint8_t(v >> (8 * i)));
        };
        put(times, 2);
        for (const TIFFEntry& e : named) {
            put(e.tag, 2);
            put(e.type, 2);
            put(e.count, 4);
            put(e.value, 4);
        }
        put(0, 4);
    }
    rest.resize(rest.size() + valueBytes, 0x55);
    return tiffFromEntries(entries, rest);
}

// A greyscale progressive JPEG with one scan for the DC coefficients and then, for
// each AC coefficient on its own, one scan or (refining) one for each of its bits:
// 64 or 1 + 63 * 11 scans, each over the whole image.
Bytes jpegScanPerCoefficient(int size, bool refining)
{
    RawJPEG options;
    options.components = 1;
    options.space = JCS_GRAYSCALE;
    options.scans.push_back({1, {0}, 0, 0, 0, 0});
    const int firstBit = refining ? 10 : 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
        options.scans.push_back({1, {0}, k, k, 0, firstBit});
        for (int bit = firstBit; bit > 0; --bit)
            options.scans.push_back({1, {0}, k, k, bit, bit - 1});
    }
    Bytes pixels(std::size_t(size) * size);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t(i * 7919 >> 5);
    return encodeJPEG(size, size, pixels, options);
}

// The same file claiming a frame of size x size: the decoder would take buffers for the
// whole claimed image before it read the first scan.
Bytes withFrameSize(Bytes jpeg, std::uint16_t size)
{
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = jpeg[i + 7] = std::uint8_t(size >> 8);
            jpeg[i + 6] = jpeg[i + 8] = std::uint8_t(size);
            return jpeg;
        }
    throw std::runtime_error("no frame header");
}

// A 16 x 16 PNG whose iCCP chunk holds an RGB profile of `bytes` bytes, its tag table
// empty and the rest zeros (a bomb: a few kilobytes inflate to all of it) or noise (a
// profile that takes its own bytes in the file).
Bytes pngWithProfile(std::uint32_t bytes, bool noise)
{
    Bytes profile = minimalICCProfile();
    profile.resize(bytes, 0);
    for (int i = 0; i < 4; ++i)
        profile[std::size_t(i)] = std::uint8_t(bytes >> (24 - 8 * i));
    std::uint32_t state = 2463534242u;
    for (std::size_t i = 132; noise && i < profile.size(); ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        profile[i] = std::uint8_t(state);
    }
    uLongf packed = compressBound(uLong(profile.size()));
    Bytes iccp = {'h', 'm', 0, 0};  // its name, and deflate
    iccp.resize(iccp.size() + packed);
    if (compress2(iccp.data() + 4, &packed, profile.data(), uLong(profile.size()), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("cannot compress the profile");
    iccp.resize(4 + packed);
    Bytes chunk;
    pngChunk(chunk, "iCCP", iccp, std::uint32_t(iccp.size()));
    return withPNGChunks(encodePNG(16, 16, Bytes(16 * 16 * 3, 9)), "IDAT", chunk);
}

} // namespace

TEST(HostileFiles, AreRefusedWithBoundedMemory)
{
    auto pool = makeMallocBufferAllocator();
    const struct {
        const char* name;
        Reader reader;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"TIFF tiles of 65536 x 65536", readTIFFBytes, tiffWithTileClaim(65536), "TIFF tile size 65536x65536"},
        {"TIFF of 2^31 - 1 one-row strips", readTIFFBytes, tiffWithStripClaim(0x7FFFFFFF), "StripOffsets"},
        {"PNG text chunk of 2^31 - 1 bytes", readPNGBytes, pngWithChunkClaim("tEXt", 0x7FFFFFFF), "ends early"},
        {"PNG private chunk of 2^31 - 1 bytes", readPNGBytes, pngWithChunkClaim("prVt", 0x7FFFFFFF), "ends early"},
        {"JPEG of 694 full-image scans", readJPEGBytes, jpegScanPerCoefficient(256, true), "too many scans for its size"},
        {"JPEG of 694 scans claiming 16384 x 16384", readJPEGBytes, withFrameSize(jpegScanPerCoefficient(256, true), 16384),
         "too many scans for its size"},
    };
    for (const auto& k : cases) {
        MemoryPeak peak;
        const std::string message = messageOf([&] { k.reader(k.bytes, *pool); });
        EXPECT_NE(message.find(k.message), std::string::npos) << k.name << ": " << message;
        EXPECT_NE(message.find("reading \"memory\""), std::string::npos) << k.name << ": " << message;
        EXPECT_LT(peak.growth(), kMemoryBound) << k.name;
    }
}

// libtiff copies a value for every tag that names it: what the directories name may not
// cost more than the file holds, for every reader of the file.
TEST(HostileFiles, ATIFFNamingOneValueManyTimesIsRefusedByEveryReader)
{
    auto pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    const std::uint32_t value = std::uint32_t(1) << 20;
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"first.tif", tiffNamingOneValue(400, value, false)},
        {"exif.tif", tiffNamingOneValue(400, value, true)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = scratch.path(f.name);
        writeBytes(path, f.bytes);
        const std::string refused = "TIFF error reading \"" + path + "\": its directories name ";
        MemoryPeak peak;
        for (const std::string& message :
             {messageOf([&] { readTIFFFile(path, *pool); }), messageOf([&] { readTIFFMetadata(path); }),
              messageOf([&] { tiffPageCount(path); })}) {
            EXPECT_NE(message.find(refused), std::string::npos) << message;
            EXPECT_NE(message.find("more than the file's"), std::string::npos) << message;
        }
        EXPECT_EQ(readOrientation(path), kOrientationAsStored);
        EXPECT_LT(peak.growth(), kMemoryBound);
    }
    // Named once, the same value costs its own bytes: the file opens.
    const std::string once = scratch.path("once.tif");
    writeBytes(once, tiffNamingOneValue(1, value, false));
    EXPECT_EQ(samples8(*readTIFFFile(once, *pool)), Bytes(12, 0x40));
    EXPECT_EQ(tiffPageCount(once), 1u);
}

// libtiff takes in each tag it does not know at a cost that grows with those before it:
// a directory of thousands of small private tags is refused before libtiff reads it, by
// every reader and by the writer that would carry its tags over.
TEST(HostileFiles, ATIFFDirectoryOfThousandsOfTagsIsRefusedByEveryReader)
{
    auto pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    const struct {
        const char* name;
        Bytes bytes;
        const char* message;
    } files[] = {
        {"first.tif", tiffNamingOneValue(4000, 1, false), "its first image's directory lists 4010 tags"},
        {"exif.tif", tiffNamingOneValue(4000, 1, true), "its Exif directory lists 4000 tags"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = scratch.path(f.name);
        writeBytes(path, f.bytes);
        const std::string refused = "TIFF error reading \"" + path + "\": " + f.message;
        for (const std::string& message :
             {messageOf([&] { readTIFFFile(path, *pool); }), messageOf([&] { readTIFFMetadata(path); }),
              messageOf([&] { tiffPageCount(path); }),
              messageOf([&] { TIFFWriter(path).write(makeGradientRGB8(*pool, 2, 2)); })})
            EXPECT_NE(message.find(refused), std::string::npos) << message;
        EXPECT_EQ(readOrientation(path), kOrientationAsStored);
        EXPECT_EQ(readBytes(path), f.bytes);
    }
    // Hundreds of private tags, more than any program writes, still open and are kept.
    const std::string many = scratch.path("many.tif");
    writeBytes(many, tiffNamingOneValue(500, 1, false));
    EXPECT_EQ(samples8(*readTIFFFile(many, *pool)), Bytes(12, 0x40));
    TIFFWriter(many).write(makeGradientRGB8(*pool, 2, 2));
    EXPECT_GE(readTIFFMetadata(many).tags.size(), 500u);
    // Near the bound, the writer's own tags would take the file past it: the write is
    // refused and the old file kept, rather than one that no reader takes.
    const std::string near = scratch.path("near.tif");
    const Bytes nearBytes = tiffNamingOneValue(990, 1, false);
    writeBytes(near, nearBytes);
    EXPECT_EQ(samples8(*readTIFFFile(near, *pool)), Bytes(12, 0x40));
    const std::string written = messageOf([&] { TIFFWriter(near).write(makeGradientRGB8(*pool, 2, 2)); });
    EXPECT_NE(written.find("cannot write over \"" + near + "\" with the old file's tags"), std::string::npos) << written;
    EXPECT_NE(written.find("lists 1003 tags"), std::string::npos) << written;
    EXPECT_EQ(readBytes(near), nearBytes);
}

// A profile may inflate to 32 times the file (1 MB whatever the file): a few kilobytes
// inflating to megabytes are read without the profile, a large real one with it.
TEST(HostileFiles, APNGProfileInflatingFarPastItsFileIsSkipped)
{
    auto pool = makeMallocBufferAllocator();
    const Bytes bomb = pngWithProfile(std::uint32_t(15) << 20, false);
    ASSERT_LT(bomb.size(), std::size_t(128) << 10);
    EXPECT_TRUE(readPNGBytes(bomb, *pool)->getICCProfile().empty());
    EXPECT_EQ(readPNGBytes(pngWithProfile(std::uint32_t(1) << 20, false), *pool)->getICCProfile().size(),
              std::size_t(1) << 20);
    EXPECT_EQ(readPNGBytes(pngWithProfile(std::uint32_t(3) << 20, true), *pool)->getICCProfile().size(),
              std::size_t(3) << 20);
}

// The limits sit well above what programs write: small images in large tiles, a scan
// for every coefficient, ancillary chunks above libpng's buffering limit.
TEST(HostileFiles, FilesOfTheSameShapeThatProgramsWriteStillOpen)
{
    auto pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    const std::string tiled = scratch.path("tiled.tif");
    RawTIFF layout;
    layout.tileSize = 1024;
    writeRawTIFF(tiled, 16, 16, Bytes(16 * 16 * 3, 9), layout);
    EXPECT_EQ(readTIFFFile(tiled, *pool)->bounds(), (Rect{0, 0, 16, 16}));

    EXPECT_EQ(readJPEGBytes(jpegScanPerCoefficient(64, false), *pool)->bounds(), (Rect{0, 0, 64, 64}));

    Bytes png = encodePNG(16, 16, Bytes(16 * 16 * 3, 9));
    Bytes text;
    pngChunk(text, "tEXt", Bytes(std::size_t(2) << 20, 'x'), std::uint32_t(2) << 20);
    png.insert(png.begin() + 33, text.begin(), text.end());  // after the signature and IHDR
    EXPECT_EQ(readPNGBytes(png, *pool)->bounds(), (Rect{0, 0, 16, 16}));
}

// An image one pixel wide is written in a handful of strips (or one zlib stream) and
// read back in about its own bytes, as any other shape is.
TEST(HostileFiles, NarrowImagesAreWrittenAndReadLikeAnyOther)
{
    auto pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    const ImagePtr narrow = makeGradientRGB8(*pool, 1, 250000);
    const struct {
        const char* name;
        ImagePtr (*read)(const std::string&, PixelPool&);
    } cases[] = {{"narrow.png", readPNGFile}, {"narrow.tif", readTIFFFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        if (c.read == readPNGFile)
            PNGWriter(path).write(narrow);
        else
            TIFFWriter(path).write(narrow);
        MemoryPeak peak;
        const ImagePtr back = c.read(path, *pool);
        EXPECT_LT(peak.growth(), kMemoryBound);
        EXPECT_EQ(samples8(*back), samples8(*narrow));
    }
}

} // namespace hm::test

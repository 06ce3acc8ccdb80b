// What a file costs the readers in memory: a header's claim costs address space until
// pixels arrive, and an image of any shape is stored in about its own bytes.

#include "IoFixtures.h"
#include "MessageOf.h"

#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/StdioFile.h"
#include "tincture/nodes/JPEGReader.h"
#include "tincture/nodes/PNGReader.h"
#include "tincture/nodes/TIFFReader.h"
#include "util/PathHelper.h"

#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace hm::test {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kMemoryBound = 64 * kMiB;

// A line "Name:   N kB" of /proc/self/status in bytes, or -1.
std::int64_t statusBytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stoll(line.substr(name.size() + 1)) * 1024;
    return -1;
}

// How far the resident set of the process rose above its size before f, at its peak.
std::int64_t peakResidentGrowth(const std::function<void()>& f)
{
    // Resets the peak to the present size; where that is refused the earlier peak stays
    // and the growth reads low only if the process was larger before.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t base = statusBytes("VmRSS");
    f();
    return statusBytes("VmHWM") - base;
}

void appendChunk(Bytes& out, const char* type, const Bytes& data, std::uint32_t claimedLength)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(claimedLength >> shift));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    if (claimedLength != data.size())
        return;  // cut short: the rest, the checksum included, never arrives
    const auto crc = std::uint32_t(::crc32(0, typed.data(), uInt(typed.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(crc >> shift));
}

// The signature, IHDR of 8-bit RGB and the start of the first IDAT: what a reader
// sees before the first pixel.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(std::uint8_t(v >> shift));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    appendChunk(out, "IHDR", ihdr, 13);
    appendChunk(out, "IDAT", {0x78, 0x9C}, 1 << 20);
    return out;
}

// A small JPEG's header with its size raised, cut after the scan header.
Bytes jpegHeaderOnly(std::uint16_t width, std::uint16_t height)
{
    Bytes jpeg = encodeJPEG(8, 8, Bytes(8 * 8 * 3, 128));
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
        }
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            jpeg.resize(i + 2 + std::size_t(jpeg[i + 2] << 8 | jpeg[i + 3]));
            return jpeg;
        }
    }
    throw std::runtime_error("no scan header");
}

// A deflated 8-bit RGB TIFF in one strip, sample (x, y, c) = (y >> 12) + c: a few
// kilobytes for millions of pixels.
Bytes deflatedTIFF(const ScratchFolder& scratch, std::uint32_t width, std::uint32_t height)
{
    const std::string path = scratch.path("deflated.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        throw std::runtime_error("TIFFOpen failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    Bytes samples(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t((i / 3 / width >> 12) + i % 3);
    const bool written = TIFFWriteEncodedStrip(tif, 0, samples.data(), tmsize_t(samples.size())) >= 0;
    TIFFClose(tif);
    if (!written)
        throw std::runtime_error("TIFFWriteEncodedStrip failed");
    return readBytes(path);
}

using Reader = ImagePtr (*)(StdioFile&, PixelPool&);

// Reads `bytes` through a pipe (a stream of unknown length, as from another program)
// or from a regular file.
ImagePtr readThrough(bool pipe, const Bytes& bytes, Reader read, PixelPool& pool, const ScratchFolder& scratch)
{
    if (!pipe) {
        const std::string path = scratch.path("input");
        writeBytes(path, bytes);
        StdioFile file(PathHelper::widen(path), "rb");
        return read(file, pool);
    }
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    // Small enough for the pipe's buffer: written whole before the reader starts.
    const bool sent = ::write(ends[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(ends[1]);
    StdioFile file(::fdopen(ends[0], "rb"), L"pipe");
    if (!sent || file.get() == nullptr)
        throw std::runtime_error("cannot send the file through a pipe");
    return read(file, pool);
}

ImagePtr readTIFFStream(StdioFile& file, PixelPool& pool) { return readTIFF(file, pool); }

TEST(ReaderMemoryTest, AClaimCostsMemoryOnlyAsPixelsArriveAndAnyShapeItsOwnBytes)
{
    ScratchFolder scratch;
    const Bytes png = pngHeaderOnly(30000, 30000);
    const Bytes pngBeyondMemory = pngHeaderOnly(1000000, 1000000);
    const Bytes tiff = tiffWithLeadingDirectory(30000, 30000, Bytes(64, 7));
    const Bytes jpeg = jpegHeaderOnly(30000, 30000);
    const Bytes narrow = deflatedTIFF(scratch, 1, 1 << 22);
    const Bytes wide = deflatedTIFF(scratch, 1 << 22, 1);
    ASSERT_LT(png.size(), 100u);
    ASSERT_LT(narrow.size(), 64u * 1024);
    struct Case {
        const char* name;
        const Bytes& file;
        Reader read;
        bool pipe;
        Rect bounds;          // of the image read
        const char* refusal;  // or the start of the refusal's message
    } cases[] = {
        {"PNG header through a pipe", png, readPNG, true, {}, "PNG error reading \"pipe\""},
        {"PNG header in a file", png, readPNG, false, {}, "PNG error reading"},
        {"JPEG header through a pipe", jpeg, readJPEG, true, {}, "JPEG error reading \"pipe\""},
        {"TIFF header in a file", tiff, readTIFFStream, false, {}, "TIFF error reading"},
        // 3 TB: refused at once, not taken lazily only to fail when the pixels arrive.
        {"PNG header beyond the machine's memory", pngBeyondMemory, readPNG, true, {}, "PixelPool: a block of"},
        {"TIFF of 1 x 4194304", narrow, readTIFFStream, false, {0, 0, 1, 1 << 22}, nullptr},
        {"TIFF of 4194304 x 1", wide, readTIFFStream, false, {0, 0, 1 << 22, 1}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MallocBufferAllocator pool;
        std::string message;
        ImagePtr image;
        const std::int64_t growth = peakResidentGrowth([&] {
            message = messageOf([&] { image = readThrough(c.pipe, c.file, c.read, pool, scratch); });
        });
        EXPECT_LT(growth, kMemoryBound);
        if (c.refusal) {
            EXPECT_EQ(message.rfind(c.refusal, 0), 0u) << message;
            EXPECT_EQ(pool.totalBytes(), 0u);
            continue;
        }
        ASSERT_TRUE(image) << message;
        EXPECT_EQ(image->bounds(), c.bounds);
        const std::int64_t ownBytes = c.bounds.width() * std::int64_t(c.bounds.height()) * 3;
        EXPECT_LE(std::int64_t(pool.totalBytes()), ownBytes + 2 * kMiB);
        const Rect& b = image->bounds();
        for (const Point p : {Point{b.x1 - 1, b.y1 - 1}, Point{0, b.y1 / 2}})
            EXPECT_EQ(image->pixelAt(p.x, p.y)[2], std::uint8_t((p.y >> 12) + 2)) << p;
    }
}

} // namespace
} // namespace hm::test

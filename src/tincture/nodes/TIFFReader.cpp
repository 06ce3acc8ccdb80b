#include "tincture/nodes/TIFFReader.h"

#include "tincture/AlphaPlane.h"
#include "tincture/GreyProfile.h"
#include "tincture/Image.h"
#include "tincture/Sample16.h"
#include "tincture/StdioFile.h"
#include "tincture/TIFFHandle.h"
#include "tincture/nodes/FileReaderContext.h"
#include "tincture/nodes/forkRowBands.h"
#include "util/Assert.h"
#include "util/formatString.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/noncopyable.hpp>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace hm {

namespace {

using namespace hm::logging;

std::string maxima(const Image& image)
{
    std::uint16_t top[3] = {0, 0, 0};
    const Rect& b = image.bounds();
    for (std::int32_t y = b.y0; y < b.y1; ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(image.pixelAt(b.x0, y));
        for (std::int64_t i = 0; i < b.width() * 3; ++i)
            top[i % 3] = std::max(top[i % 3], row[i]);
    }
    char text[16];
    std::snprintf(text, sizeof text, "#%04x%04x%04x", top[0], top[1], top[2]);
    return text;
}

void rescale16(Image& image)
{
    const Rect& b = image.bounds();
    for (std::int32_t y = b.y0; y < b.y1; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(image.pixelAt(b.x0, y));
        for (std::int64_t i = 0; i < b.width() * 3; ++i)
            row[i] = sampleFromFile16(row[i]);
    }
}

// The refusal of `what` for the reason formatted from `fmt` and `args`, then the advice.
std::runtime_error refusal(const std::string& what, const char* advice, const char* fmt, va_list args)
{
    return std::runtime_error(what + ": " + util::formatString(fmt, args) + advice);
}

// A file the reader does not take: the file's own fault, told as a plain sentence.
[[noreturn]] void refuse(const std::string& what, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void refuse(const std::string& what, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::runtime_error e = refusal(what, "", fmt, args);
    va_end(args);
    throw e;
}

// A layout the reader does not take: what the user can do is save the picture as one it
// does.
[[noreturn]] void refuseLayout(const std::string& what, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void refuseLayout(const std::string& what, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::runtime_error e = refusal(what, "; save it as an 8-bit or 16-bit RGB TIFF and open that", fmt, args);
    va_end(args);
    throw e;
}

[[noreturn]] void fail(const std::string& what, const TIFFHandle& handle)
{
    throw std::runtime_error(what + ": " + (handle.failed() ? handle.error() : std::string("read error")));
}

// How the file's samples become the image's RGB samples.  16-bit output stays on the
// file's 65535 scale here; the whole image is rescaled once it is read.
struct FileLayout {
    enum Kind { RGB, Grey, Palette } kind = RGB;
    int bits = 8;
    int samplesPerPixel = 3;  // colour samples plus at most one extra sample (alpha)
    bool minIsWhite = false;
    bool extra = false;  // the extra sample, kept as the image's alpha plane
    AlphaPlane::Kind extraKind = AlphaPlane::Kind::Unspecified;
    std::vector<std::uint8_t> palette;  // RGB8 triples, 2^bits entries

    // File rows can be read straight into the image.
    bool direct() const { return kind == RGB && samplesPerPixel == 3; }
    std::uint64_t rowBytes(std::uint64_t pixels) const { return (pixels * samplesPerPixel * bits + 7) / 8; }
};

// Sample x of a row of 1-, 2- or 4-bit samples, one sample a pixel.
inline unsigned packedSample(const std::uint8_t* in, std::uint32_t x, int bits)
{
    const std::uint32_t bit = x * std::uint32_t(bits);
    return unsigned(in[bit >> 3] >> (8 - bits - int(bit & 7))) & ((1u << bits) - 1);
}

// One row of n pixels from the file's layout into RGB samples of the image's mode.
void convertRow(const FileLayout& f, const std::uint8_t* in, std::uint32_t n, std::uint8_t* out)
{
    const std::size_t spp = std::size_t(f.samplesPerPixel);
    switch (f.kind) {
    case FileLayout::RGB:
        if (f.bits == 16) {
            const auto* src = reinterpret_cast<const std::uint16_t*>(in);
            auto* dst = reinterpret_cast<std::uint16_t*>(out);
            for (std::uint32_t x = 0; x < n; ++x, src += spp, dst += 3)
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
        } else {
            for (std::uint32_t x = 0; x < n; ++x, in += spp, out += 3)
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
        }
        break;
    case FileLayout::Grey:
        if (f.bits == 16) {
            const auto* src = reinterpret_cast<const std::uint16_t*>(in);
            auto* dst = reinterpret_cast<std::uint16_t*>(out);
            const std::uint16_t flip = f.minIsWhite ? 0xFFFF : 0;
            for (std::uint32_t x = 0; x < n; ++x, src += spp, dst += 3)
                dst[0] = dst[1] = dst[2] = std::uint16_t(src[0] ^ flip);
        } else if (f.bits == 8) {
            const std::uint8_t flip = f.minIsWhite ? 0xFF : 0;
            for (std::uint32_t x = 0; x < n; ++x, in += spp, out += 3)
                out[0] = out[1] = out[2] = std::uint8_t(in[0] ^ flip);
        } else {
            const unsigned top = (1u << f.bits) - 1;
            for (std::uint32_t x = 0; x < n; ++x, out += 3) {
                unsigned v = packedSample(in, x, f.bits);
                if (f.minIsWhite)
                    v = top - v;
                out[0] = out[1] = out[2] = std::uint8_t(v * 255 / top);
            }
        }
        break;
    case FileLayout::Palette:
        for (std::uint32_t x = 0; x < n; ++x, out += 3) {
            const std::uint8_t* rgb = f.palette.data() + 3 * std::size_t(f.bits == 8 ? in[x] : packedSample(in, x, f.bits));
            out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
        }
        break;
    }
}

// The colour map as RGB8.  Old writers stored 8-bit values in the 16-bit entries; as
// libtiff's own RGBA reader does, a map without any value above 255 is taken as such.
std::vector<std::uint8_t> readPalette(TIFF* tif, int bits, const std::string& what)
{
    const uint16_t* maps[3] = {nullptr, nullptr, nullptr};
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &maps[0], &maps[1], &maps[2]) != 1 || !maps[0] || !maps[1] || !maps[2])
        refuse(what, "a palette file without a colour map");
    const std::size_t entries = std::size_t(1) << bits;
    bool eightBit = true;
    for (const uint16_t* map : maps)
        for (std::size_t i = 0; i < entries; ++i)
            eightBit = eightBit && map[i] < 256;
    std::vector<std::uint8_t> palette(entries * 3);
    for (std::size_t i = 0; i < entries; ++i)
        for (int c = 0; c < 3; ++c)
            palette[3 * i + std::size_t(c)] = std::uint8_t(eightBit ? maps[c][i] : (maps[c][i] * 255u + 32767) / 65535);
    return palette;
}

// The extra sample of n pixels of a file row into row x0 .. of the alpha plane; the
// image row's colours, still on the file's scale, lose the alpha they were multiplied by.
void splitAlpha(const FileLayout& f, const std::uint8_t* in, std::uint32_t n, std::uint8_t* rgb, AlphaPlane& alpha,
                std::int32_t x0, std::int32_t y)
{
    const std::size_t spp = std::size_t(f.samplesPerPixel);
    const bool associated = f.extraKind == AlphaPlane::Kind::Associated;
    if (f.bits == 16) {
        const auto* src = reinterpret_cast<const std::uint16_t*>(in);
        auto* dst = reinterpret_cast<std::uint16_t*>(rgb);
        auto* out = reinterpret_cast<std::uint16_t*>(alpha.row(y)) + x0;
        for (std::uint32_t x = 0; x < n; ++x, src += spp, dst += 3) {
            const std::uint16_t a = src[spp - 1];
            out[x] = a;
            if (associated)
                for (int c = 0; c < 3; ++c)
                    dst[c] = std::uint16_t(unpremultiply(dst[c], a, 0xFFFF));
        }
    } else {
        std::uint8_t* out = alpha.row(y) + x0;
        for (std::uint32_t x = 0; x < n; ++x, in += spp, rgb += 3) {
            const std::uint8_t a = in[spp - 1];
            out[x] = a;
            if (associated)
                for (int c = 0; c < 3; ++c)
                    rgb[c] = std::uint8_t(unpremultiply(rgb[c], a, 0xFF));
        }
    }
}

// A file row of n pixels, as the library hands it over, into the image row `out`
// (pixel x0 of row y) and the alpha plane.
void storeRow(const FileLayout& f, const std::uint8_t* in, std::uint32_t n, std::uint8_t* out, AlphaPlane* alpha,
              std::int32_t x0, std::int32_t y)
{
    if (f.direct())
        std::memcpy(out, in, std::size_t(f.rowBytes(n)));
    else
        convertRow(f, in, n, out);
    if (alpha)
        splitAlpha(f, in, n, out, *alpha, x0, y);
}

// One libdeflate decompressor, for the strips of one band.
class StripInflater : private boost::noncopyable {
public:
    StripInflater() : d_(libdeflate_alloc_decompressor())
    {
        if (d_ == nullptr)
            throw std::bad_alloc();
    }
    ~StripInflater() { libdeflate_free_decompressor(d_); }

    // True when the bytes are one zlib stream of exactly `size` bytes.
    bool inflate(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t size)
    {
        return libdeflate_zlib_decompress(d_, in, inSize, out, size, nullptr) == LIBDEFLATE_SUCCESS;
    }

private:
    libdeflate_decompressor* d_;
};

// Predictor 2 undone as the library does, row by row in host order: each sample adds
// the same sample of the pixel before.
template <class Sample>
void undoHorizontalDifferences(Sample* row, std::size_t samples, std::size_t spp)
{
    for (std::size_t i = spp; i < samples; ++i)
        row[i] = Sample(row[i] + row[i - spp]);
}

// Strips inflated one at a time into a band's own buffer are held to this; larger ones
// are read the library's way, a row at a time.
constexpr std::uint64_t kMaxStripBufferBytes = std::uint64_t(4) << 20;
// Inflated bytes a band gets at least, so that forking costs little, and at most this
// many bands, enough for the pool's workers to share them evenly.
constexpr std::uint64_t kBandBytes = std::uint64_t(512) << 10;
constexpr int kMaxBands = 16;
// The file bytes of strips held at once (or the largest strip).
constexpr std::uint64_t kWindowBytes = std::uint64_t(4) << 20;

// Reads a striped Deflate file by inflating its strips with libdeflate, in bands of
// strips on the pool's workers.  False when the file is not one this reads exactly as
// the library would, or when a strip is not one zlib stream of exactly its rows: the
// caller then reads it the library's way, which takes what the library tolerates and
// otherwise fails with the library's reason, and writes every row again.
bool inflateStrips(TIFFHandle& handle, Image& image, const FileLayout& f, AlphaPlane* alpha, const std::string& what)
{
    TIFF* tif = handle.get();
    uint16_t compression = 0, predictor = 0, fillOrder = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_DEFLATE)
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if ((f.bits != 8 && f.bits != 16) || (predictor != PREDICTOR_NONE && predictor != PREDICTOR_HORIZONTAL) ||
        fillOrder != FILLORDER_MSB2LSB || rowsPerStrip == 0)
        return false;

    const Rect& b = image.bounds();
    const std::uint32_t width = std::uint32_t(b.width());
    const std::uint32_t height = std::uint32_t(b.height());
    const std::uint32_t rows = std::min(rowsPerStrip, height);
    const std::uint32_t strips = std::uint32_t((std::uint64_t(height) + rows - 1) / rows);
    const std::size_t rowBytes = std::size_t(f.rowBytes(width));
    // Rows that follow each other in the image are inflated where they go.
    const bool inPlace = f.direct() && image.rowStride() == std::ptrdiff_t(rowBytes);
    if (TIFFNumberOfStrips(tif) != strips || (!inPlace && std::uint64_t(rows) * rowBytes > kMaxStripBufferBytes))
        return false;

    // The strip table against the file before anything is allocated: every strip lies
    // within the file, and together they claim no more than it holds.
    const toff_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    std::vector<std::uint64_t> starts(std::size_t(strips) + 1, 0);
    for (std::uint32_t s = 0; s < strips; ++s) {
        int bad = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &bad);
        const std::uint64_t count = bad ? 0 : TIFFGetStrileByteCountWithErr(tif, s, &bad);
        if (bad || count == 0 || count > fileSize || offset > fileSize - count ||
            count > fileSize - starts[s]) {
            HM_LOG(UTIL_INFO, "TIFF strip ", s, " claims more than the file holds; read by the library");
            return false;
        }
        starts[s + 1] = starts[s] + count;
    }
    const std::size_t spp = std::size_t(f.samplesPerPixel);
    const std::size_t samples = std::size_t(width) * spp;
    const bool swab = f.bits == 16 && TIFFIsByteSwapped(tif);
    std::uint64_t largest = 0;
    for (std::uint32_t s = 0; s < strips; ++s)
        largest = std::max(largest, starts[s + 1] - starts[s]);
    // The strips are read a window at a time into one buffer, so that its pages are
    // touched once whatever the file's size.
    std::vector<std::uint8_t> raw(std::size_t(std::min(starts[strips], std::max(largest, kWindowBytes))));
    std::uint64_t base = 0;  // file bytes of the strips before the window
    std::atomic<bool> damaged{false};
    auto band = [&](std::int32_t first, std::int32_t end) {
        StripInflater inflater;
        std::vector<std::uint8_t> buffer(inPlace ? 0 : std::size_t(rows) * rowBytes);
        for (std::int32_t s = first; s < end && !damaged.load(std::memory_order_relaxed); ++s) {
            const std::uint32_t y0 = std::uint32_t(s) * rows;
            const std::uint32_t n = std::min(rows, height - y0);
            const std::uint64_t start = starts[std::size_t(s)];
            const std::size_t count = std::size_t(starts[std::size_t(s) + 1] - start);
            std::uint8_t* out = inPlace ? image.pixelAt(0, std::int32_t(y0)) : buffer.data();
            if (!inflater.inflate(raw.data() + (start - base), count, out, std::size_t(n) * rowBytes)) {
                damaged.store(true, std::memory_order_relaxed);
                return;
            }
            for (std::uint32_t r = 0; r < n; ++r) {
                std::uint8_t* row = out + std::size_t(r) * rowBytes;
                if (f.bits == 16) {
                    auto* row16 = reinterpret_cast<std::uint16_t*>(row);
                    if (swab)
                        TIFFSwabArrayOfShort(row16, tmsize_t(samples));
                    if (predictor == PREDICTOR_HORIZONTAL)
                        undoHorizontalDifferences(row16, samples, spp);
                } else if (predictor == PREDICTOR_HORIZONTAL) {
                    undoHorizontalDifferences(row, samples, spp);
                }
                if (!inPlace)
                    storeRow(f, row, width, image.pixelAt(0, std::int32_t(y0 + r)), alpha, 0, std::int32_t(y0 + r));
            }
        }
    };
    for (std::uint32_t first = 0; first < strips && !damaged.load();) {
        base = starts[first];
        std::uint32_t end = first;
        for (; end < strips && starts[end + 1] - base <= raw.size(); ++end) {
            const tmsize_t count = tmsize_t(starts[end + 1] - starts[end]);
            if (TIFFReadRawStrip(tif, end, raw.data() + (starts[end] - base), count) != count || handle.failed())
                fail(what, handle);
        }
        const std::uint64_t inflated =
            (std::min<std::uint64_t>(height, std::uint64_t(end) * rows) - std::uint64_t(first) * rows) * rowBytes;
        const int bands = int(std::clamp<std::uint64_t>(inflated / kBandBytes, 1, kMaxBands));
        forkRowBands(std::int32_t(first), std::int32_t(end), bands, 1, band);
        first = end;
    }
    if (damaged.load()) {
        HM_LOG(UTIL_INFO, "TIFF strip does not inflate to its rows; read by the library");
        return false;
    }
    return true;
}

void readStrips(TIFFHandle& handle, Image& image, const FileLayout& f, AlphaPlane* alpha, const std::string& what)
{
    TIFF* tif = handle.get();
    const Rect& b = image.bounds();
    if (TIFFScanlineSize64(tif) != f.rowBytes(std::uint64_t(b.width())))
        throw std::runtime_error(what + ": unexpected scanline size");
    if (inflateStrips(handle, image, f, alpha, what))
        return;
    std::vector<std::uint8_t> scanline(f.direct() ? 0 : std::size_t(f.rowBytes(std::uint64_t(b.width()))));
    for (std::int32_t y = 0; y < b.y1; ++y) {
        std::uint8_t* row = image.pixelAt(0, y);
        if (TIFFReadScanline(tif, f.direct() ? row : scanline.data(), uint32_t(y), 0) < 0 || handle.failed())
            fail(what, handle);
        if (!f.direct())
            convertRow(f, scanline.data(), uint32_t(b.width()), row);
        if (alpha)
            splitAlpha(f, scanline.data(), uint32_t(b.width()), row, *alpha, 0, y);
    }
}

struct TileSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The largest tile buffer the reader allocates: a tile may be larger than a small image
// (writers use one tile size for all), but not larger than both the image and this.
// Real files use tiles of 256 to 1024 pixels a side (6 MB for 16-bit RGBA at 1024).
constexpr std::uint64_t kSmallTileBytes = std::uint64_t(16) << 20;
// ... and never larger than this, whatever the image (4096-pixel square tiles of 16-bit
// RGB, 96 MB, still pass; no writer uses 8192).
constexpr std::uint64_t kMaxTileBytes = std::uint64_t(256) << 20;

// The tile size of a tiled file, checked against the image before anything is
// allocated for it.
TileSize tileSize(TIFF* tif, const FileLayout& f, uint32_t width, uint32_t height, const std::string& what)
{
    TileSize t;
    if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &t.width) != 1 || TIFFGetField(tif, TIFFTAG_TILELENGTH, &t.height) != 1 ||
        t.width == 0 || t.height == 0)
        throw std::runtime_error(what + ": tiled file without a tile size");
    // Rows of at most 2^49 bytes (65535 16-bit samples a pixel): the products saturate.
    auto bytes = [&](uint32_t w, uint32_t h) {
        const std::uint64_t row = f.rowBytes(w);
        return row > UINT64_MAX / h ? UINT64_MAX : row * h;
    };
    const std::uint64_t tileBytes = bytes(t.width, t.height);
    if (tileBytes > kMaxTileBytes || tileBytes > std::max(bytes(width, height), kSmallTileBytes))
        throw std::runtime_error(what + ": TIFF tile size " + std::to_string(t.width) + "x" + std::to_string(t.height) +
                                 " does not fit an image of " + std::to_string(width) + "x" + std::to_string(height));
    if (TIFFTileRowSize64(tif) != f.rowBytes(t.width) || TIFFTileSize64(tif) != tileBytes)
        throw std::runtime_error(what + ": unexpected tile size");
    return t;
}

void readTiles(TIFFHandle& handle, Image& image, const FileLayout& f, AlphaPlane* alpha, TileSize t,
               const std::string& what)
{
    TIFF* tif = handle.get();
    const std::uint64_t tileRow = f.rowBytes(t.width);
    std::vector<std::uint8_t> tile(std::size_t(tileRow * t.height));
    const Rect& b = image.bounds();
    for (std::int64_t ty = 0; ty < b.y1; ty += t.height)
        for (std::int64_t tx = 0; tx < b.x1; tx += t.width) {
            if (TIFFReadTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) < 0 || handle.failed())
                fail(what, handle);
            const std::int64_t w = std::min<std::int64_t>(t.width, b.x1 - tx);
            const std::int64_t h = std::min<std::int64_t>(t.height, b.y1 - ty);
            for (std::int64_t y = 0; y < h; ++y) {
                const std::uint8_t* in = tile.data() + y * tileRow;
                std::uint8_t* out = image.pixelAt(std::int32_t(tx), std::int32_t(ty + y));
                storeRow(f, in, uint32_t(w), out, alpha, std::int32_t(tx), std::int32_t(ty + y));
            }
        }
}

// Strips (or tiles) that together claim more bytes than the file holds share their
// bytes: a small file whose every strip is the same few compressed bytes would decode
// to a picture of any size.  Refused before the image is allocated.  The sum stops
// once past the file, so it cannot overflow.
void refuseSharedStrips(TIFF* tif, const std::string& what)
{
    const std::uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t claimed = 0;
    for (uint32_t s = 0; s < n && claimed <= fileSize; ++s) {
        int bad = 0;
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(tif, s, &bad);
        // One that claims more than the whole file is cut off or lying: the read says so.
        if (!bad && count <= fileSize)
            claimed += count;
    }
    if (claimed > fileSize) {
        const char* const pieces = tiled ? "tiles" : "strips";
        throw std::runtime_error(what + ": its " + pieces + " together claim more bytes than the file's " +
                                 std::to_string(fileSize) + ", so they share their bytes and the picture would "
                                 "cost more than the file holds; save it again with another program and open that");
    }
}

// The layout of the file's first image, or an error naming what is not read.
FileLayout fileLayout(TIFF* tif, const std::string& what)
{
    uint16_t bits = 0;
    uint16_t planarconfig = 0;
    uint16_t channels = 0;
    uint16_t photometric = 0;
    uint16_t sampleFormat = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planarconfig);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;

    // With one sample a pixel both configurations store the same rows.
    if (channels != 1)
        if (planarconfig != PLANARCONFIG_CONTIG)
            refuseLayout(what, "its samples are stored in separate planes (TIFF planarconfig=%d), which are not read",
                         int(planarconfig));
    FileLayout f;
    f.bits = bits;
    f.samplesPerPixel = channels;
    if (!hasPhotometric)
        refuseLayout(what, "expected RGB, YCbCr, greyscale or palette samples, TIFF photometric=-1");
    switch (photometric) {
    case PHOTOMETRIC_RGB:
        f.kind = FileLayout::RGB;
        if (channels < 3)
            refuseLayout(what, "expected 3 samples a pixel for RGB, TIFF samplesperpixel=%d", int(channels));
        if (bits != 8 && bits != 16)
            refuseLayout(what, "expected 8-bit or 16-bit RGB");
        break;
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        f.kind = FileLayout::Grey;
        f.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
            refuseLayout(what, "expected 1-, 2-, 4-, 8- or 16-bit greyscale, TIFF bitspersample=%d", int(bits));
        if (channels < 1 || (bits < 8 && channels != 1))
            refuseLayout(what, "expected 1 sample a pixel (or 2 with alpha) for greyscale, TIFF samplesperpixel=%d",
                         int(channels));
        break;
    case PHOTOMETRIC_YCBCR: {
        // What scanners and cameras write is JPEG-compressed, which the library's JPEG
        // codec turns into RGB itself.
        uint16_t compression = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        if (compression != COMPRESSION_JPEG || !TIFFIsCODECConfigured(COMPRESSION_JPEG))
            refuse(what, "its samples are YCbCr (TIFF photometric=6) without JPEG compression (TIFF compression=%d), "
                         "which is not read; save it as RGB",
                   int(compression));
        if (bits != 8 || channels != 3)
            refuseLayout(what, "expected 8-bit YCbCr of 3 samples a pixel, TIFF bitspersample=%d samplesperpixel=%d",
                         int(bits), int(channels));
        if (TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1)
            refuseLayout(what, "its YCbCr samples cannot be turned into RGB");
        f.kind = FileLayout::RGB;
        break;
    }
    case PHOTOMETRIC_PALETTE:
        f.kind = FileLayout::Palette;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
            refuseLayout(what, "expected a palette of 1 to 8 bits, TIFF bitspersample=%d", int(bits));
        if (channels != 1)
            refuseLayout(what, "expected 1 sample a pixel for a palette, TIFF samplesperpixel=%d", int(channels));
        f.palette = readPalette(tif, bits, what);
        break;
    default:
        refuseLayout(what, "expected RGB, YCbCr, greyscale or palette samples, TIFF photometric=%d", int(photometric));
    }
    if (sampleFormat != SAMPLEFORMAT_UINT)
        refuseLayout(what, "expected unsigned integer samples, TIFF sampleformat=%d", int(sampleFormat));
    // Extra samples are kept and written back; one is what a writer can put back as it was.
    const int extras = channels - (f.kind == FileLayout::RGB ? 3 : 1);
    if (extras > 1)
        refuseLayout(what, "expected at most one extra sample (alpha) a pixel, TIFF has %d", extras);
    if (extras == 1) {
        f.extra = true;
        uint16_t count = 0;
        const uint16_t* kinds = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count >= 1 && kinds != nullptr)
            f.extraKind = kinds[0] == EXTRASAMPLE_ASSOCALPHA   ? AlphaPlane::Kind::Associated
                          : kinds[0] == EXTRASAMPLE_UNASSALPHA ? AlphaPlane::Kind::Unassociated
                                                               : AlphaPlane::Kind::Unspecified;
    }
    return f;
}

} // namespace

ImagePtr readTIFF(FileReaderContext& ctx, PixelPool& pool)
{
    StdioFile file(ctx.path, "rb");
    if (!file.good())
        throw std::system_error(file.error(), "cannot open \"" + file.narrowPath() + "\"");
    return readTIFF(file, pool);
}

ImagePtr readTIFF(StdioFile& file, PixelPool& pool)
{
    HM_ASSERT(file.good());
    const std::string name = file.narrowPath();
    const std::string what = "TIFF error reading \"" + name + "\"";
    TIFFHandle handle(file.get(), name, "r");
    TIFF* tif = handle.get();
    if (tif == nullptr)
        refuse(what, "not a TIFF file, or a damaged one (%s)", handle.error().c_str());

    uint32_t height = 0;
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    const FileLayout layout = fileLayout(tif, what);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        refuse(what, "TIFF size %" PRIu32 "x%" PRIu32 " out of range", width, height);
    const bool deep = layout.bits == 16;
    const bool tiled = TIFFIsTiled(tif);
    const TileSize tiles = tiled ? tileSize(tif, layout, width, height, what) : TileSize{};
    refuseSharedStrips(tif, what);

    const Point size{std::int32_t(width), std::int32_t(height)};
    HM_LOG(UTIL_ALERT, "TIFF file \"", name, "\" is ", size, " ", layout.bits, "-bit");
    ImagePtr image = Image::createAtOrigin(pool, size, deep ? ColorModeRGB16() : ColorModeRGB8());
    std::vector<std::uint8_t> profile = readTIFFICCProfile(tif);
    // A palette holds RGB colours, which an RGB profile describes; grey samples none, and
    // a grey profile goes as its RGB equivalent.
    if (std::vector<std::uint8_t> own = profileOfRGBSamples(layout.kind != FileLayout::Grey, profile);
        own != profile) {
        HM_LOG(UTIL_ALERT, "TIFF profile is not for RGB data; ",
               own.empty() ? "dropped with the conversion to RGB" : "its RGB equivalent is used");
        profile = std::move(own);
    }
    image->setICCProfile(profile);
    std::shared_ptr<AlphaPlane> alpha;
    if (layout.extra)
        alpha = std::make_shared<AlphaPlane>(size.x, size.y, deep ? 16 : 8, layout.extraKind);
    if (tiled)
        readTiles(handle, *image, layout, alpha.get(), tiles, what);
    else
        readStrips(handle, *image, layout, alpha.get(), what);
    if (!handle.close())
        fail(what, handle);

    if (deep) {
        if (isLogged(UTIL_ALERT))
            HM_LOG(UTIL_ALERT, "TIFF File maxima before ", maxima(*image));
        rescale16(*image);
        if (isLogged(UTIL_ALERT))
            HM_LOG(UTIL_ALERT, "TIFF File maxima after ", maxima(*image));
    }
    image->setAlpha(std::move(alpha));
    return image;
}

std::vector<std::uint8_t> readTIFFICCProfile(TIFF* tif)
{
    uint32_t count = 0;
    const void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) != 1 || data == nullptr)
        return {};
    HM_LOG(UTIL_INFO, "read ICC profile, size=", count);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + count);
}

} // namespace hm

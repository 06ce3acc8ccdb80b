#pragma once
// Fixtures of the image file tests: a scratch folder, generated images, and files
// written with the libraries directly (so that the readers are checked against the
// libraries, not against our own writers).

#include "tincture/ImagePtr.h"
#include "tincture/JPEGMarker.h"
#include "tincture/MallocBufferAllocator.h"

#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hm::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The names of the folder's entries, sorted.
    std::vector<std::string> entries() const;
    const std::string dir;
};

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);

// A smooth RGB8 picture (JPEG keeps it close) or any RGB16 one, at the origin.
ImagePtr makeGradientRGB8(PixelPool& pool, int width, int height);
ImagePtr makeRGB16(PixelPool& pool, int width, int height, const std::vector<std::uint16_t>& samples);
// The samples of an RGB8 or RGB16 image row by row, without padding.
std::vector<std::uint8_t> samples8(const Image& image);
std::vector<std::uint16_t> samples16(const Image& image);

// The image's alpha plane sample by sample on its own scale; empty without one.
std::vector<unsigned> alphaSamples(const Image& image);
// Every colour sample s of an RGB8 or RGB16 image becomes full scale - s, as a look
// might change it.
void invertColours(Image& image);

// The smallest well-formed display profile (header and an empty tag table) for the
// data colour space, which libpng accepts in an iCCP chunk for "RGB ".
Bytes minimalICCProfile(const char* space = "RGB ");

// Real display profiles made with the colour engine, which libpng's checks pass: RGB
// of wide gamut (Rec. 2020 primaries), and grey.
Bytes wideGamutICCProfile();
Bytes greyICCProfile(double gamma = 2.2);

// A small CMYK printer profile made with the colour engine: a table from inks to colour
// as a naive press would print them (plain, not inverted, ink amounts).
Bytes cmykICCProfile();
// `cmyk` plain ink amounts through that profile to sRGB, as the engine converts them.
Bytes cmykToSRGB(const Bytes& profile, const Bytes& cmyk);

struct RawJPEG {
    int components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    std::optional<J_COLOR_SPACE> fileSpace;  // jpeg_set_colorspace, else the default
    std::optional<bool> adobeMarker;         // else the library's choice for the space
    bool progressive = false;
    int restartRows = 0;                // a restart marker every this many MCU rows
    std::vector<jpeg_scan_info> scans;  // a scan script of the caller's, when not empty
    std::vector<JPEGMarker> markers;    // written after the header
};
// `pixels` holds width * height * components samples.
Bytes encodeJPEG(int width, int height, const Bytes& pixels, const RawJPEG& options = {});
// The APP2 data of one ICC chunk.
JPEGMarker iccChunk(int seq, int count, const Bytes& payload);

// A picture that a multi-picture index lists after the first: its entry's type code
// (0x010001 a large thumbnail, 0x000000 undefined, ...) and its bytes.
struct MPFPicture {
    std::uint32_t type;
    Bytes bytes;
};
// `first`, a JPEG file, with a multi-picture index (APP2 "MPF") just after its start
// marker listing it and `others`, which follow its end in order.  The index's TIFF
// header is at file position kMPFTIFFAt, its MPEntry table kMPFTableAt after it.
Bytes multiPictureJPEG(const Bytes& first, const std::vector<MPFPicture>& others, bool bigEndian = false);
constexpr std::size_t kMPFTIFFAt = 10;
constexpr std::size_t kMPFTableAt = 50;

struct RawPNG {
    int colorType = 2;  // PNG_COLOR_TYPE_RGB
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> palette;  // RGB triples
    std::vector<std::uint8_t> transparency;
    Bytes iccProfile;
    std::vector<std::pair<std::string, std::string>> texts;  // tEXt key and text, before the image data
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixelsPerMetre;  // pHYs
    Bytes exif;  // an eXIf chunk's data when not empty
};
RawPNG pngLayout(int colorType, int bitDepth, bool interlaced = false);
// `rows` holds height rows of packed file samples (big-endian for 16 bits).
Bytes encodePNG(int width, int height, const Bytes& rows, const RawPNG& options = {});

// One PNG chunk of that type and data, with its length and CRC.
Bytes pngChunk(const char* type, const Bytes& data);
// The PNG file with `chunks` put in before its first chunk of type `before`.
Bytes withPNGChunks(const Bytes& png, const char* before, const Bytes& chunks);

struct RawTIFF {
    int samplesPerPixel = 3;
    int bitsPerSample = 8;
    int photometric = 2;  // PHOTOMETRIC_RGB
    int planar = 1;       // PLANARCONFIG_CONTIG
    int sampleFormat = 1; // SAMPLEFORMAT_UINT
    int compression = 1;  // COMPRESSION_NONE
    int tileSize = 0;     // tiled with square tiles of this size when not 0 (8 or 16 bits)
    int rowsPerStrip = 7; // when not tiled
    int predictor = 1;    // PREDICTOR_NONE
    char byteOrder = 0;   // 'l' or 'b' for a little- or big-endian file, the host's otherwise
    int extraSample = 2;  // EXTRASAMPLE_UNASSALPHA: what the extra sample of 2 or 4 is
    std::vector<std::uint16_t> colormap;  // red, green and blue maps one after another
    std::optional<int> orientation;
    std::optional<std::string> make, model, software, dateTime;
    std::optional<Bytes> xmp, photoshop, iccProfile;
};
RawTIFF tiffLayout(int samplesPerPixel, int bitsPerSample, int photometric = 2, int planar = 1, int sampleFormat = 1);
// `data` holds the image's samples in file order (planes one after another for planar
// files, rows of fewer than 8 bits a sample packed to whole bytes), native byte order.
// Files of 2 or 4 samples a pixel declare the last one as options.extraSample.
void writeRawTIFF(const std::string& path, int width, int height, const Bytes& data, const RawTIFF& options = {});
// A TIFF of `pages` images of 2 x 1 8-bit RGB pixels, the first sample the page number.
void writeTIFFPages(const std::string& path, int pages);
// One directory entry of a hand-made TIFF: a value of up to 4 bytes, or an offset.
struct TIFFEntry {
    unsigned tag;
    unsigned type;  // 3 SHORT, 4 LONG
    std::uint32_t count;
    std::uint32_t value;
};
// A little-endian TIFF of one directory, right after the header, with `entries` (in tag
// order) and then `tail`, which starts at tiffTailOffset(entries.size()).
Bytes tiffFromEntries(const std::vector<TIFFEntry>& entries, const Bytes& tail);
std::uint32_t tiffTailOffset(std::size_t entries);
// An uncompressed 8-bit RGB TIFF whose directory stands before the pixels, as many
// cameras write them (libtiff puts it last), so that a cut file keeps its directory.
Bytes tiffWithLeadingDirectory(int width, int height, const Bytes& rgb8);
// `values` as native 16-bit bytes.
Bytes bytesOf16(const std::vector<std::uint16_t>& values);

// A FIFO at `path` for as long as the object lives, and a thread that opens it for
// writing and closes it again: a reader that opens it reads an empty file rather than
// waiting for ever.
class FifoWithWriter {
public:
    explicit FifoWithWriter(const std::string& path);
    ~FifoWithWriter();
    FifoWithWriter(const FifoWithWriter&) = delete;
    FifoWithWriter& operator=(const FifoWithWriter&) = delete;
    const std::string path;

private:
    std::thread writer_;
};

// The readers on a file at `path`.
ImagePtr readJPEGFile(const std::string& path, PixelPool& pool);
ImagePtr readPNGFile(const std::string& path, PixelPool& pool);
ImagePtr readTIFFFile(const std::string& path, PixelPool& pool);

// The readers on bytes in memory.
ImagePtr readJPEGBytes(const Bytes& bytes, PixelPool& pool);
ImagePtr readPNGBytes(const Bytes& bytes, PixelPool& pool);
ImagePtr readTIFFBytes(const Bytes& bytes, PixelPool& pool);

} // namespace hm::test

/*
 * Makes the inputs for image I/O tests and runs them through the readers under test. Raw samples
 * are encoded straight with libjpeg, libpng, libtiff and lcms2, or laid out byte by byte where a
 * test needs a structure of its own, and come back as byte vectors or as files on disk. The read
 * functions take a path or a byte vector, wrap it in a StdioFile and pass it to readJPEG, readPNG
 * or readTIFF; the sample functions then flatten the resulting Image into plain vectors for
 * comparison. Failures that are checked here surface as std::runtime_error.
 */
#include "tincture/io/IoFixtures.h"

#include "tincture/CMYKTransform.h"
#include "tincture/Image.h"
#include "tincture/StdioFile.h"
#include "tincture/nodes/JPEGReader.h"
#include "tincture/nodes/PNGReader.h"
#include "tincture/nodes/TIFFReader.h"
#include "util/PathHelper.h"

#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm::test {

namespace fs = std::filesystem;

namespace {

// mkdtemp overwrites the six X characters in place, so the string must be a writable local, and
// what is returned is the name of the folder actually created.
std::string makeScratch()
{
    std::string pattern = (fs::temp_directory_path() / "hm-io-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The null check for memoryStream sits here, so a refused fmemopen becomes an exception before any
// StdioFile is built on it.
ImagePtr readAdopted(std::FILE* f, PixelPool& pool, ImagePtr (*reader)(StdioFile&, PixelPool&))
{
    if (f == nullptr)
        throw std::runtime_error("fmemopen failed");
    StdioFile file(f, L"memory");
    return reader(file, pool);
}

// The stream reads directly from the caller's bytes without copying them, so they must outlive it.
// Mode "rb" never writes to the buffer, which is what makes the const_cast acceptable.
std::FILE* memoryStream(const Bytes& bytes)
{
    static const std::uint8_t empty = 0;
    // fmemopen refuses a size of zero; an empty stream is one byte at its end.
    std::FILE* f = ::fmemopen(const_cast<std::uint8_t*>(bytes.empty() ? &empty : bytes.data()),
                                 bytes.empty() ? 1 : bytes.size(), "rb");
    if (f != nullptr && bytes.empty())
        std::fseek(f, 0, SEEK_END);
    return f;
}

ImagePtr readPath(const std::string& path, PixelPool& pool, ImagePtr (*reader)(StdioFile&, PixelPool&))
{
    StdioFile file(PathHelper::widen(path), "rb");
    if (!file.good())
        throw std::runtime_error("cannot open " + path);
    return reader(file, pool);
}

// libpng calls this for each piece of output. The io pointer is the Bytes vector that encodePNG
// registered with png_set_write_fn.
void pngWriteToVector(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Does nothing, as a vector needs no flushing, yet it must be passed: given a null flush callback,
// libpng falls back to one that treats the io pointer as a FILE*.
void pngFlush(png_structp) {}

// Ink amounts (0 .. 65535) to Lab as a naive press prints them.
cmsInt32Number naivePress(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
    double rgb[3];
    const double k = 1 - in[3] / 65535.0;
    for (int i = 0; i < 3; ++i)
        rgb[i] = (1 - in[i] / 65535.0) * k;
    const cmsCIELab lab{100 * (0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2]), 90 * (rgb[0] - rgb[1]),
                        90 * (rgb[1] - rgb[2])};
    // The version 2 Lab encoding matches the profile version that cmykICCProfile sets; the version
    // 4 encoding scales the same numbers differently.
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

} // namespace

ScratchFolder::ScratchFolder() : dir(makeScratch()) {}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // Deleting entries needs write and search permission on the folder, so they are restored first
    // in case a test took them away. Both calls use the error_code overloads because a destructor
    // must not throw.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
}

std::vector<std::string> ScratchFolder::entries() const
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so sorting lets a test compare the result with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// The stream buffer iterators copy every byte unformatted, whitespace included; an empty file
// gives an empty vector.
Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Red rises with x, green with y and blue along the diagonal, each from 0 to 255, so a swapped
// axis or channel shows up. At width 5, x = 2 gives red 2 * 255 / 4 = 127. The max(1, ...) guards
// avoid dividing by zero when the image is one pixel wide or high.
ImagePtr makeGradientRGB8(PixelPool& pool, int width, int height)
{
    ImagePtr image = Image::createAtOrigin(pool, {width, height}, ColorModeRGB8());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image->pixelAt(0, y);
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = std::uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1, height - 1));
            p[2] = std::uint8_t((x + y) * 255 / std::max(1, width + height - 2));
        }
    }
    return image;
}

// samples holds width * height * 3 values in native byte order, rows packed without padding.
// Copying row by row through pixelAt avoids assuming that the image's own rows are adjacent; 6 is
// three channels of two bytes.
ImagePtr makeRGB16(PixelPool& pool, int width, int height, const std::vector<std::uint16_t>& samples)
{
    ImagePtr image = Image::createAtOrigin(pool, {width, height}, ColorModeRGB16());
    for (int y = 0; y < height; ++y)
        std::memcpy(image->pixelAt(0, y), samples.data() + std::size_t(y) * width * 3, std::size_t(width) * 6);
    return image;
}

// Expects an 8-bit RGB image. Walking the bounds instead of starting at 0, 0 keeps it right for
// images whose origin lies elsewhere, and any gap between rows is left out.
std::vector<std::uint8_t> samples8(const Image& image)
{
    const Rect& b = image.bounds();
    std::vector<std::uint8_t> out;
    for (int y = b.y0; y < b.y1; ++y)
        out.insert(out.end(), image.pixelAt(b.x0, y), image.pixelAt(b.x0, y) + b.width() * 3);
    return out;
}

// The 16-bit counterpart of samples8: the row index is taken relative to b.y0, so the output
// starts at the first row whatever the image's origin.
std::vector<std::uint16_t> samples16(const Image& image)
{
    const Rect& b = image.bounds();
    std::vector<std::uint16_t> out(std::size_t(b.width() * b.height() * 3));
    for (int y = b.y0; y < b.y1; ++y)
        std::memcpy(out.data() + std::size_t(y - b.y0) * b.width() * 3, image.pixelAt(b.x0, y),
                    std::size_t(b.width()) * 6);
    return out;
}

// pixels holds height rows of width * options.components bytes, without padding. The order of the
// setup calls matters, since later libjpeg calls overwrite fields set by earlier ones.
Bytes encodeJPEG(int width, int height, const Bytes& pixels, const RawJPEG& options)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = options.components;
    cinfo.in_color_space = options.space;
    // Needs input_components and in_color_space already filled in, and resets the other
    // parameters, so each option below has to come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (options.fileSpace)
        jpeg_set_colorspace(&cinfo, *options.fileSpace);
    // Must follow jpeg_set_defaults and jpeg_set_colorspace, as both decide this flag themselves.
    // An unset option keeps libjpeg's choice for the colour space.
    if (options.adobeMarker)
        cinfo.write_Adobe_marker = *options.adobeMarker ? TRUE : FALSE;
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = options.restartRows;
    // An explicit scan script replaces the one jpeg_simple_progression may have installed. libjpeg
    // keeps only the pointer, so options.scans must stay alive until compression finishes.
    if (!options.scans.empty()) {
        cinfo.scan_info = options.scans.data();
        cinfo.num_scans = int(options.scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    for (const JPEGMarker& m : options.markers)
        jpeg_write_marker(&cinfo, m.code, m.data.data(), unsigned(m.data.size()));
    const std::size_t rowBytes = std::size_t(width) * options.components;
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPLE*>(pixels.data() + y * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated the buffer with malloc and jpeg_destroy_compress does not release
    // it. The bytes are copied out first, then it is freed by hand.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A 128-byte header followed by a tag count that stays zero, hence 132 bytes, with numbers stored
// big-endian as ICC requires. Four bytes are copied from space, so a shorter signature must be
// padded, as in "XYZ ".
Bytes minimalICCProfile(const char* space)
{
    Bytes p(132, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    auto put4 = [&](std::size_t at, const char* text) { std::memcpy(p.data() + at, text, 4); };
    put32(0, 132);
    put32(8, 0x02100000);
    put4(12, "mntr");
    put4(16, space);
    put4(20, "XYZ ");
    put4(36, "acsp");
    put32(68, 0x0000F6D6);  // D50
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    return p;
}

namespace {

// Takes over the handle and closes it after saving, so callers must not use it again. The first
// save, with a null buffer, only reports the size needed.
Bytes savedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    if (size == 0 || !cmsSaveProfileToMem(profile, out.data(), &size))
        throw std::runtime_error("cannot make the profile");
    cmsCloseProfile(profile);
    return out;
}

} // namespace

Bytes wideGamutICCProfile()
{
    // Rec. 2020 primaries, D65, gamma 2.2.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copy of the curve, so it can be freed before saving. All three
    // channels share one curve, so there is a single free.
    cmsFreeToneCurve(gamma);
    return savedProfile(profile);
}

Bytes greyICCProfile(double exponent)
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, exponent);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return savedProfile(profile);
}

// Builds a version 2 output profile whose only colour data is a CMYK to Lab table. The grid has 3
// points per ink, so naivePress is called for 3 * 3 * 3 * 3 = 81 nodes and values in between are
// interpolated.
Bytes cmykICCProfile()
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
    cmsStageSampleCLut16bit(grid, naivePress, nullptr, 0);
    cmsPipelineInsertStage(table, cmsAT_BEGIN, grid);
    cmsWriteTag(profile, cmsSigAToB0Tag, table);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    if (size == 0 || !cmsSaveProfileToMem(profile, out.data(), &size))
        throw std::runtime_error("cannot make the CMYK profile");
    // Inserting the grid stage gave it to the pipeline, so this frees both. The tag written to the
    // profile is a separate copy.
    cmsPipelineFree(table);
    cmsCloseProfile(profile);
    return out;
}

// Gives the expected RGB for packed 8-bit CMYK pixels, using CMYKTransform's own intent and flags
// so that the rendering settings agree. Eight input bytes are two pixels and give six output
// bytes.
Bytes cmykToSRGB(const Bytes& profile, const Bytes& cmyk)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_RGB_8, CMYKTransform::kIntent, CMYKTransform::kFlags);
    if (t == nullptr)
        throw std::runtime_error("cannot convert with the CMYK profile");
    Bytes rgb(cmyk.size() / 4 * 3);
    cmsDoTransform(t, cmyk.data(), rgb.data(), cmsUInt32Number(cmyk.size() / 4));
    cmsDeleteTransform(t);
    cmsCloseProfile(out);
    cmsCloseProfile(in);
    return rgb;
}

// One APP2 segment of an embedded profile: the 12-byte identifier with its closing zero, then the
// sequence number and count as single bytes, then the payload. The numbers are not checked against
// each other, so a test can build missing, repeated or misordered chunks.
JPEGMarker iccChunk(int seq, int count, const Bytes& payload)
{
    JPEGMarker m{JPEG_APP0 + 2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}};
    m.data.push_back(std::uint8_t(seq));
    m.data.push_back(std::uint8_t(count));
    m.data.insert(m.data.end(), payload.begin(), payload.end());
    return m;
}

// Inserts an MPF APP2 segment right after the start marker of first and appends the other pictures
// behind it. The segment holds a small TIFF structure with three directory entries and a table of
// 16 bytes per picture. first must begin with its two-byte start marker, which is skipped and
// written anew.
Bytes multiPictureJPEG(const Bytes& first, const std::vector<MPFPicture>& others, bool bigEndian)
{
    const std::uint32_t count = std::uint32_t(others.size() + 1);
    Bytes tiff(kMPFTableAt + 16 * std::size_t(count), 0);
    // Stores the low n bytes of v. For 42 in two bytes, big-endian gives 0, 42 and little-endian
    // gives 42, 0.
    const auto put = [&](std::size_t at, std::uint32_t v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            tiff[at + (bigEndian ? n - 1 - i : i)] = std::uint8_t(v >> (8 * i));
    };
    const auto entry = [&](std::size_t at, unsigned tag, unsigned type, std::uint32_t n, std::uint32_t value) {
        put(at, tag, 2), put(at + 2, type, 2), put(at + 4, n, 4), put(at + 8, value, 4);
    };
    tiff[0] = tiff[1] = bigEndian ? 'M' : 'I';
    put(2, 42, 2);
    put(4, 8, 4);
    put(8, 3, 2);
    entry(10, 0xB000, 7, 4, 0);
    // Four bytes fit in the entry's own value field, which begins 8 bytes into the entry at 10,
    // hence 18.
    std::memcpy(&tiff[18], "0100", 4);
    entry(22, 0xB001, 4, 1, count);
    entry(34, 0xB002, 7, 16 * count, std::uint32_t(kMPFTableAt));
    // The JPEG segment length counts its own 2 bytes and the 4 of "MPF" with its zero, but not the
    // 2 marker bytes. It is written as 16 bits, which bounds the number of pictures.
    const std::size_t segment = 2 + 4 + tiff.size();
    // The first picture's final size: its original bytes plus the marker and the segment. This is
    // also where the next picture starts, so the loop advances it by each picture's length.
    std::size_t at = first.size() + 2 + segment;
    put(kMPFTableAt, 0x030000, 4);  // the first: a baseline primary picture
    put(kMPFTableAt + 4, std::uint32_t(at), 4);
    for (std::size_t k = 0; k < others.size(); ++k) {
        const std::size_t e = kMPFTableAt + 16 * (k + 1);
        put(e, others[k].type, 4);
        put(e + 4, std::uint32_t(others[k].bytes.size()), 4);
        // Offsets are measured from the TIFF header inside the segment, not from the start of the
        // file, so kMPFTIFFAt is subtracted.
        put(e + 8, std::uint32_t(at - kMPFTIFFAt), 4);
        at += others[k].bytes.size();
    }
    Bytes file{0xFF, 0xD8, 0xFF, 0xE2, std::uint8_t(segment >> 8), std::uint8_t(segment), 'M', 'P', 'F', 0};
    file.reserve(at);
    file.insert(file.end(), tiff.begin(), tiff.end());
    file.insert(file.end(), first.begin() + 2, first.end());
    for (const MPFPicture& p : others)
        file.insert(file.end(), p.bytes.begin(), p.bytes.end());
    return file;
}

// Sets the layout fields and leaves the rest of RawPNG at its defaults for the caller to fill in;
// tiffLayout does the same for RawTIFF.
RawPNG pngLayout(int colorType, int bitDepth, bool interlaced)
{
    RawPNG o;
    o.colorType = colorType;
    o.bitDepth = bitDepth;
    o.interlaced = interlaced;
    return o;
}

RawTIFF tiffLayout(int samplesPerPixel, int bitsPerSample, int photometric, int planar, int sampleFormat)
{
    RawTIFF o;
    o.samplesPerPixel = samplesPerPixel;
    o.bitsPerSample = bitsPerSample;
    o.photometric = photometric;
    o.planar = planar;
    o.sampleFormat = sampleFormat;
    return o;
}

// rows holds height equal rows already in PNG's stored form, since no packing or byte swapping is
// requested: samples under 8 bits are packed and 16-bit samples are big-endian. The row length is
// derived by dividing by height, which must not be zero.
Bytes encodePNG(int width, int height, const Bytes& rows, const RawPNG& options)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng reports a fatal error by jumping back here, where it
    // becomes an exception.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("encodePNG failed");
    }
    png_set_write_fn(png, &out, pngWriteToVector, pngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), options.bitDepth, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Takes whole RGB triples only: 7 bytes give two colours and the last byte is ignored.
    for (std::size_t i = 0; i + 2 < options.palette.size(); i += 3)
        palette.push_back({options.palette[i], options.palette[i + 1], options.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!options.transparency.empty())
        png_set_tRNS(png, info, options.transparency.data(), int(options.transparency.size()), nullptr);
    if (!options.iccProfile.empty())
        png_set_iCCP(png, info, "test", 0, options.iccProfile.data(), png_uint_32(options.iccProfile.size()));
    std::vector<png_text> texts;
    for (const auto& [key, text] : options.texts) {
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<png_charp>(key.c_str());
        t.text = const_cast<png_charp>(text.c_str());
        t.text_length = text.size();
        texts.push_back(t);
    }
    if (!texts.empty())
        png_set_text(png, info, texts.data(), int(texts.size()));
    if (options.pixelsPerMetre)
        png_set_pHYs(png, info, options.pixelsPerMetre->first, options.pixelsPerMetre->second, PNG_RESOLUTION_METER);
    if (!options.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(options.exif.size()), const_cast<png_bytep>(options.exif.data()));
    png_write_info(png, info);
    const std::size_t rowBytes = rows.size() / std::size_t(height);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y)
        pointers.push_back(const_cast<png_bytep>(rows.data() + y * rowBytes));
    // Handles all Adam7 passes itself when interlacing is on, so it needs pointers to every full
    // row at once.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes pngChunk(const char* type, const Bytes& data)
{
    Bytes chunk;
    const auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(std::uint8_t(v >> shift));
    };
    put32(std::uint32_t(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The PNG checksum covers the type and the data but not the length, so the first 4 bytes are
    // skipped.
    put32(std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))));
    return chunk;
}

// Inserts the given bytes before the first chunk of type before. Other chunks are copied whole, so
// their checksums still hold. The inserted bytes are not checked, which allows deliberately odd
// chunks.
Bytes withPNGChunks(const Bytes& png, const char* before, const Bytes& chunks)
{
    // Chunks start after the 8-byte signature. Each takes its data length plus 12 for length, type
    // and checksum, so a 13-byte IHDR at 8 puts the next chunk at 33.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                   std::size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::memcmp(png.data() + at + 4, before, 4) == 0) {
            Bytes out(png.begin(), png.begin() + std::ptrdiff_t(at));
            out.insert(out.end(), chunks.begin(), chunks.end());
            out.insert(out.end(), png.begin() + std::ptrdiff_t(at), png.end());
            return out;
        }
        at += length + 12;
    }
    throw std::runtime_error(std::string("withPNGChunks: no ") + before + " chunk");
}

// data holds packed rows in native byte order. For a separate planar layout it holds one complete
// plane after another, each with rows of a single sample per pixel.
void writeRawTIFF(const std::string& path, int width, int height, const Bytes& data, const RawTIFF& o)
{
    // byteOrder becomes the second mode character, where libtiff reads 'l' as little-endian and
    // 'b' as big-endian.
    const char mode[] = {'w', o.byteOrder, 0};
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    if (tif == nullptr)
        throw std::runtime_error("TIFFOpen failed for " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, o.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, o.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, o.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, o.planar);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, o.sampleFormat);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, o.compression);
    // The predictor tag belongs to the compression codec, so libtiff knows it only once the
    // compression has been set.
    if (o.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, o.predictor);
    if (!o.colormap.empty()) {
        // The colormap is all reds, then all greens, then all blues. libtiff reads 2 to the power
        // of the bits per sample from each, so 8-bit images need 768 values.
        const std::size_t n = o.colormap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, o.colormap.data(), o.colormap.data() + n, o.colormap.data() + 2 * n);
    }
    if (o.samplesPerPixel == 2 || o.samplesPerPixel == 4) {
        const uint16_t extra[] = {uint16_t(o.extraSample)};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (o.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(*o.orientation));
    if (o.make)
        TIFFSetField(tif, TIFFTAG_MAKE, o.make->c_str());
    if (o.model)
        TIFFSetField(tif, TIFFTAG_MODEL, o.model->c_str());
    if (o.software)
        TIFFSetField(tif, TIFFTAG_SOFTWARE, o.software->c_str());
    if (o.dateTime)
        TIFFSetField(tif, TIFFTAG_DATETIME, o.dateTime->c_str());
    if (o.xmp)
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(o.xmp->size()), o.xmp->data());
    if (o.photoshop)
        TIFFSetField(tif, TIFFTAG_PHOTOSHOP, uint32_t(o.photoshop->size()), o.photoshop->data());
    if (o.iccProfile)
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(o.iccProfile->size()), o.iccProfile->data());

    const int bytesPerSample = o.bitsPerSample / 8;
    const bool planar = o.planar == PLANARCONFIG_SEPARATE;
    const int planes = planar ? o.samplesPerPixel : 1;
    // Used only for tiles, which therefore need samples of whole bytes; rowBytes below works in
    // bits and rounds up, so 10 one-bit pixels take 2 bytes.
    const std::size_t pixelBytes = std::size_t(bytesPerSample) * (planar ? 1 : o.samplesPerPixel);
    const std::size_t rowBytes = (std::size_t(o.bitsPerSample) * (planar ? 1 : o.samplesPerPixel) * width + 7) / 8;
    const std::size_t planeBytes = rowBytes * height;
    if (o.tileSize != 0) {
        const int t = o.tileSize;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(t));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(t));
        Bytes tile(std::size_t(t) * t * pixelBytes);
        for (int plane = 0; plane < planes; ++plane)
            for (int ty = 0; ty < height; ty += t)
                for (int tx = 0; tx < width; tx += t) {
                    // Clears what the previous tile left, so edge tiles are padded with zeros. At
                    // width 20 with 16-pixel tiles, the second tile copies 4 pixels per row.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = ty; y < std::min(height, ty + t); ++y)
                        std::memcpy(tile.data() + std::size_t(y - ty) * t * pixelBytes,
                                    data.data() + plane * planeBytes + y * rowBytes + tx * pixelBytes,
                                    std::size_t(std::min(width - tx, t)) * pixelBytes);
                    TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(plane));
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(o.rowsPerStrip));
        Bytes row(rowBytes);
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < height; ++y) {
                // libtiff may swap bytes or apply the predictor in the buffer it is given, so each
                // row goes through a copy and data stays unchanged.
                std::memcpy(row.data(), data.data() + plane * planeBytes + y * rowBytes, rowBytes);
                TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(plane));
            }
    }
    TIFFClose(tif);
}

// Where the tail of tiffFromEntries begins: 8 header bytes, a 2-byte count, 12 per entry and a
// 4-byte link to the next directory. Ten entries give 134.
std::uint32_t tiffTailOffset(std::size_t entries) { return std::uint32_t(8 + 2 + entries * 12 + 4); }

// Writes a little-endian TIFF with one directory straight after the header. Entries go out in the
// given order and unchecked, so tests can state impossible types, counts or offsets.
Bytes tiffFromEntries(const std::vector<TIFFEntry>& entries, const Bytes& tail)
{
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](unsigned v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(unsigned(entries.size()));
    for (const TIFFEntry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        put32(e.value);  // a single SHORT lands in the field's first two bytes
    }
    put32(0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Puts the directory ahead of the pixels. Three 16-bit depths need 6 bytes and do not fit in an
// entry, so they lead the tail at 134 and the single strip follows at 140. The count passed to
// tiffTailOffset must match the number of entries listed.
Bytes tiffWithLeadingDirectory(int width, int height, const Bytes& rgb8)
{
    const std::uint32_t bitsAt = tiffTailOffset(10);
    Bytes tail = {8, 0, 8, 0, 8, 0};
    tail.insert(tail.end(), rgb8.begin(), rgb8.end());
    return tiffFromEntries({{256, 4, 1, std::uint32_t(width)},
                            {257, 4, 1, std::uint32_t(height)},
                            {258, 3, 3, bitsAt},
                            {259, 3, 1, 1},
                            {262, 3, 1, 2},
                            {273, 4, 1, bitsAt + 6},
                            {277, 3, 1, 3},
                            {278, 4, 1, std::uint32_t(height)},
                            {279, 4, 1, std::uint32_t(rgb8.size())},
                            {284, 3, 1, 1}},
                           tail);
}

// Keeps the machine's byte order, which is what writeRawTIFF expects of its data.
Bytes bytesOf16(const std::vector<std::uint16_t>& values)
{
    Bytes out(values.size() * 2);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

void writeTIFFPages(const std::string& path, int pages)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        throw std::runtime_error("TIFFOpen failed for " + path);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The first sample carries the page number, which tells a test which page was read.
        std::uint8_t row[6] = {std::uint8_t(page), 1, 2, 3, 4, 5};
        TIFFWriteScanline(tif, row, 0, 0);
        // Finishes this page and starts an empty directory, which is why every tag is set again on
        // each pass.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// Row by row from the top; an image without an alpha plane gives an empty vector.
std::vector<unsigned> alphaSamples(const Image& image)
{
    std::vector<unsigned> out;
    if (const AlphaPlanePtr& alpha = image.alpha())
        for (std::int32_t y = 0; y < alpha->height(); ++y)
            for (std::int32_t x = 0; x < alpha->width(); ++x)
                out.push_back(alpha->at(x, y));
    return out;
}

// Changes the three colour channels in place and leaves the alpha plane alone. 16-bit samples run
// from 0 to 0x8000, so 0x2000 becomes 0x6000; larger values are first clamped to 0x8000, which
// keeps the subtraction from wrapping.
void invertColours(Image& image)
{
    const Rect& b = image.bounds();
    const bool deep = image.colorMode() == ColorModeRGB16();
    for (std::int32_t y = b.y0; y < b.y1; ++y)
        for (std::int64_t i = 0; i < b.width() * 3; ++i) {
            std::uint8_t* p = image.pixelAt(b.x0, y);
            if (deep) {
                auto* s = reinterpret_cast<std::uint16_t*>(p) + i;
                *s = std::uint16_t(0x8000 - std::min<unsigned>(*s, 0x8000));
            } else {
                p[i] = std::uint8_t(255 - p[i]);
            }
        }
}

// Opening a FIFO for writing blocks until a reader appears, so it happens on a thread of its own.
// The writer then closes without sending anything, so a reader sees an end of file.
FifoWithWriter::FifoWithWriter(const std::string& p) : path(p)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed for " + path);
    writer_ = std::thread([this] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
}

FifoWithWriter::~FifoWithWriter()
{
    // A reader of our own lets the writer's open return, whether or not one came.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The reader must be open before the join, or a writer that nobody read from would block it
    // forever, and it is closed only once the thread has ended. O_NONBLOCK lets that open return
    // even with no writer left.
    writer_.join();
    if (reader >= 0)
        ::close(reader);
    std::remove(path.c_str());
}

ImagePtr readJPEGFile(const std::string& path, PixelPool& pool) { return readPath(path, pool, readJPEG); }
ImagePtr readPNGFile(const std::string& path, PixelPool& pool) { return readPath(path, pool, readPNG); }
ImagePtr readTIFFFile(const std::string& path, PixelPool& pool)
{
    return readPath(path, pool, static_cast<ImagePtr (*)(StdioFile&, PixelPool&)>(readTIFF));
}

ImagePtr readJPEGBytes(const Bytes& bytes, PixelPool& pool) { return readAdopted(memoryStream(bytes), pool, readJPEG); }
ImagePtr readPNGBytes(const Bytes& bytes, PixelPool& pool) { return readAdopted(memoryStream(bytes), pool, readPNG); }
ImagePtr readTIFFBytes(const Bytes& bytes, PixelPool& pool)
{
    return readAdopted(memoryStream(bytes), pool, static_cast<ImagePtr (*)(StdioFile&, PixelPool&)>(readTIFF));
}

} // namespace hm::test

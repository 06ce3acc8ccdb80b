#include "tincture/PNGWriter.h"

#include "tincture/AlphaPlane.h"
#include "tincture/ExifBytes.h"
#include "tincture/ExifThumbnail.h"
#include "tincture/ICCProfileSpace.h"
#include "tincture/Image.h"
#include "tincture/LibraryErrorTrap.h"
#include "tincture/Orientation.h"
#include "tincture/PNGChunks.h"
#include "tincture/PNGErrorCallbacks.h"
#include "util/ReplacingFile.h"
#include "tincture/Sample16.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace hm {

namespace {

using namespace hm::logging;

// PNG allows 2^31 - 1 pixels a side.
constexpr std::int64_t kMaxDimension = 0x7FFFFFFF;

// zlib's level 4 looks at no more than 16 earlier matches a byte; the default level
// looks at up to 128, which on a narrow image (a filter byte every few samples makes
// many short repeats) spends several times a square image's time per pixel.  On
// photographs the files come out within a fraction of a per cent of the default's.
constexpr int kDeflateLevel = 4;

struct PNGWriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;  // the chunks after the image data
    ~PNGWriteStructs()
    {
        if (png != nullptr && end != nullptr)
            png_destroy_info_struct(png, &end);
        if (png != nullptr)
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// The eXIf chunk's data of the new file: the old one's without its thumbnail (a copy of
// the old pixels), with the orientation set when one is given; a chunk of the
// orientation alone where there was none and the orientation is not 1.
std::vector<std::uint8_t> exifToWrite(const std::vector<std::uint8_t>& old, int orientation)
{
    std::vector<JPEGMarker> segments;
    if (!old.empty())
        segments.push_back({JPEG_APP0 + 1, exifWithoutThumbnail(exifSegmentOf(old))});
    keepOrientation(segments, orientation);
    if (segments.empty())
        return {};
    const std::vector<std::uint8_t>& data = segments.front().data;
    return std::vector<std::uint8_t>(data.begin() + std::ptrdiff_t(kExifHeader), data.end());
}

bool isColourSpaceChunk(const PNGChunk& c)
{
    static const std::array<const char*, 7> types = {"iCCP", "sRGB", "gAMA", "cHRM", "cICP", "mDCV", "cLLI"};
    return std::find(types.begin(), types.end(), c.type) != types.end();
}

// The profile handed to the writer in place of the old file's colour space, as an iCCP
// chunk of our own making: libpng's would refuse a profile it finds fault with.
void replaceColourSpace(std::vector<PNGChunk>& kept, const std::vector<std::uint8_t>& profile)
{
    kept.erase(std::remove_if(kept.begin(), kept.end(), isColourSpaceChunk), kept.end());
    if (profile.empty())
        return;
    if (!iccProfileFitsRGB(profile)) {
        HM_LOG(UTIL_NOTICE, "the input's ICC profile is not for RGB data; not written");
        return;
    }
    static constexpr char kName[] = "ICC profile";
    PNGChunk iccp{"iCCP", std::vector<std::uint8_t>(kName, kName + sizeof kName), false};
    iccp.data.push_back(0);  // deflate
    uLongf packed = compressBound(uLong(profile.size()));
    const std::size_t at = iccp.data.size();
    iccp.data.resize(at + packed);
    if (compress2(iccp.data.data() + at, &packed, profile.data(), uLong(profile.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        HM_LOG(UTIL_WARNING, "the input's ICC profile cannot be compressed; not written");
        return;
    }
    iccp.data.resize(at + packed);
    kept.push_back(std::move(iccp));
}

} // namespace

PNGWriter::PNGWriter(const std::string& p) : path(p) {}

void PNGWriter::refuseOtherPictures(const std::string& target) const
{
    bool dataAfterEnd = false;
    const std::uint32_t frames = pngPictureCount(target, &dataAfterEnd);
    if (frames > 1)
        throw std::runtime_error("cannot write over \"" + path + "\": it is animated, it holds " +
                                 std::to_string(frames) + " frames and only the first is edited, so the others would "
                                 "be lost; save the frame to edit as a file of its own and open that");
    if (dataAfterEnd)
        throw std::runtime_error("cannot write over \"" + path + "\": it holds more data after its picture (data "
                                 "appended to the file) and only the picture is edited, so the data would be lost; "
                                 "save the picture to edit as a file of its own and open that");
}

void PNGWriter::checkCanWrite(const Image& image) const
{
    checkImage(image);
    refuseOtherPictures(replacedPath(path));
}

void PNGWriter::checkImage(const Image& image) const
{
    checkSize(image, path, "PNG", kMaxDimension, "no format this program writes holds it");
    if (image.alpha() && !image.alpha()->isAlpha())
        throw std::runtime_error("cannot write \"" + path +
                                 "\" as PNG: the picture has an extra sample a pixel that is not alpha, which PNG "
                                 "cannot hold; write it as TIFF");
}

void PNGWriter::write(const boost::intrusive_ptr<const Image>& image)
{
    HM_ASSERT(image);
    const ColorMode& cm = image->colorMode();
    HM_ASSERT(cm == ColorModeRGB8() || cm == ColorModeRGB16());
    checkWritable(image);
    // The old file is checked once the write has resolved it.
    checkImage(*image);
    const Rect& b = image->bounds();
    HM_LOG(UTIL_NOTICE, "saving ", path);

    ReplacingFile out = replacingFile(path);
    refuseOtherPictures(out.targetPath());
    LibraryErrorTrap trap;
    PNGWriteStructs s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trap, pngErrorCallback, pngWarningCallback);
    if (s.png == nullptr)
        HM_PANIC("couldn't create png_write_struct");
    s.info = png_create_info_struct(s.png);
    s.end = png_create_info_struct(s.png);
    if (s.info == nullptr || s.end == nullptr)
        HM_PANIC("couldn't create png_info_struct");

    const bool wide = cm == ColorModeRGB16();
    const int bitDepth = 8 * cm.bytesPerSample;
    const AlphaPlane* const alpha = image->alpha().get();
    const std::size_t channels = alpha ? 4 : 3;
    const auto width = static_cast<png_uint_32>(b.width());
    const auto height = static_cast<png_uint_32>(b.height());
    const std::uint8_t* const first = image->pixelAt(b.x0, b.y0);
    const std::ptrdiff_t stride = image->rowStride();
    // One converted row for 16 bits (big-endian file samples on the 65535 scale) and
    // for alpha (its sample after each pixel's colour).
    std::vector<std::uint8_t> wideRow(wide || alpha ? std::size_t(width) * channels * cm.bytesPerSample : 0);
    std::uint8_t* const converted = wideRow.data();
    std::FILE* stream = out.stream();
    std::vector<PNGChunk> kept = readPNGMetadata(out.targetPath());
    if (iccProfile_)
        replaceColourSpace(kept, *iccProfile_);
    else if (const std::vector<std::uint8_t> rgb = readPNGGreyProfileAsRGB(out.targetPath()); !rgb.empty())
        replaceColourSpace(kept, rgb);
    const std::vector<std::uint8_t> exif = exifToWrite(readPNGExif(out.targetPath()), orientation_);
    // The colour space (the chunks not safe to copy) comes before the image data,
    // whatever an old file did; the others keep their side of it.
    std::vector<png_unknown_chunk> before;
    std::vector<png_unknown_chunk> after;
    for (const PNGChunk& k : kept) {
        png_unknown_chunk c{};
        std::memcpy(c.name, k.type.c_str(), 5);
        c.data = const_cast<png_bytep>(k.data.data());
        c.size = k.data.size();
        const bool late = k.afterImage && isSafeToCopy(k.type);
        c.location = png_byte(late ? PNG_AFTER_IDAT : PNG_HAVE_IHDR);
        (late ? after : before).push_back(c);
    }
    png_structp png = s.png;
    png_infop info = s.info;
    png_infop end = s.end;

    out.fill([&] {
        const bool ok = trap.run([&] {
            png_init_io(png, stream);
            png_set_compression_level(png, kDeflateLevel);
            png_set_IHDR(png, info, width, height, bitDepth, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                         PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            if (!exif.empty())
                png_set_eXIf_1(png, info, png_uint_32(exif.size()), const_cast<png_bytep>(exif.data()));
            // The colour chunks kept are not safe to copy by their names: libpng writes
            // them only when told to.
            png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
            if (!before.empty())
                png_set_unknown_chunks(png, info, before.data(), int(before.size()));
            if (!after.empty())
                png_set_unknown_chunks(png, end, after.data(), int(after.size()));
            png_write_info(png, info);
            for (png_uint_32 y = 0; y < height; ++y) {
                const std::uint8_t* row = first + std::ptrdiff_t(y) * stride;
                if (wide) {
                    std::uint8_t* out = converted;
                    for (png_uint_32 x = 0; x < width; ++x) {
                        for (int c = 0; c < 3; ++c, out += 2) {
                            std::uint16_t sample;
                            std::memcpy(&sample, row + 6 * x + 2 * c, 2);
                            const std::uint16_t v = sampleToFile16(sample);
                            out[0] = static_cast<std::uint8_t>(v >> 8);
                            out[1] = static_cast<std::uint8_t>(v);
                        }
                        if (alpha) {
                            const unsigned a = alpha->at(std::int32_t(x), std::int32_t(y), 16);
                            out[0] = static_cast<std::uint8_t>(a >> 8);
                            out[1] = static_cast<std::uint8_t>(a);
                            out += 2;
                        }
                    }
                    row = converted;
                } else if (alpha) {
                    for (png_uint_32 x = 0; x < width; ++x) {
                        std::memcpy(converted + 4 * x, row + 3 * x, 3);
                        converted[4 * x + 3] = static_cast<std::uint8_t>(alpha->at(std::int32_t(x), std::int32_t(y), 8));
                    }
                    row = converted;
                }
                png_write_row(png, row);
            }
            // Its own info: given the first, libpng would write the eXIf chunk again.
            png_write_end(png, end);
        });
        if (!ok)
            trap.throwFailure("PNG error writing \"" + path + "\"");
    });
    out.commit();
    HM_LOG(UTIL_NOTICE, "done saving ", path);
}

} // namespace hm

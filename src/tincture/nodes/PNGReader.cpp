#include "tincture/nodes/PNGReader.h"

#include "tincture/AlphaPlane.h"
#include "tincture/GreyProfile.h"
#include "tincture/Image.h"
#include "tincture/LibraryErrorTrap.h"
#include "tincture/PNGChunks.h"
#include "tincture/PNGErrorCallbacks.h"
#include "tincture/Sample16.h"
#include "tincture/StdioFile.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace hm {

namespace {

using namespace hm::logging;

constexpr png_uint_32 kMaxStoredChunks = 16;  // text, sPLT and unknown chunks kept

// libpng's own stdio reader says only "Read Error".
void readFromStream(png_structp png, png_bytep data, png_size_t size)
{
    auto* stream = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, size, stream) != size)
        png_error(png, std::ferror(stream) ? "cannot read the file"
                                           : "the file ends early (it is cut off, or a chunk claims more bytes than "
                                             "the file holds)");
}

} // namespace

ImagePtr readPNG(StdioFile& file, PixelPool& pool)
{
    HM_ASSERT(file.good());
    const std::string what = "PNG error reading \"" + file.narrowPath() + "\"";
    LibraryErrorTrap trap;
    PNGReadStructs s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &trap, pngErrorCallback, pngWarningCallback);
    if (s.png == nullptr)
        HM_PANIC("couldn't create png_read_struct");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr)
        HM_PANIC("couldn't create png_info_struct");

    png_structp png = s.png;
    png_infop info = s.info;
    std::FILE* stream = file.get();
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 1;
    png_byte channels = 0;
    png_byte depth = 0;
    png_byte fileDepth = 0;
    png_size_t rowBytes = 0;
    bool hasAlpha = false;
    png_byte colorType = 0;
    std::vector<std::uint8_t> profile;
    const bool opened = trap.run([&] {
        png_set_read_fn(png, stream, readFromStream);
        // Every chunk but IHDR, PLTE, tRNS, iCCP, IDAT and IEND is skipped without being
        // read into memory: the reader uses no other.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        static const png_byte kProfile[] = "iCCP";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kProfile, 1);
        png_set_chunk_malloc_max(png, png_alloc_size_t(pngChunkLimit(streamSize(stream))));
        png_set_chunk_cache_max(png, kMaxStoredChunks);
        png_read_info(png, info);
        png_charp profileName = nullptr;
        int compression = 0;
        png_bytep profileData = nullptr;
        png_uint_32 profileBytes = 0;
        if (png_get_iCCP(png, info, &profileName, &compression, &profileData, &profileBytes) == PNG_INFO_iCCP &&
            profileData != nullptr)
            profile.assign(profileData, profileData + profileBytes);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        fileDepth = png_get_bit_depth(png, info);
        const png_byte type = png_get_color_type(png, info);
        colorType = type;
        if (type == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        // PNG stores 16-bit samples big-endian; the engine's are in machine order.
        if (fileDepth == 16 && std::endian::native == std::endian::little)
            png_set_swap(png);
        // Transparency of any form (an alpha channel, or a tRNS colour key or palette
        // table) becomes a fourth sample, which is kept beside the image.
        hasAlpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
            png_set_tRNS_to_alpha(png);
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        channels = png_get_channels(png, info);
        depth = png_get_bit_depth(png, info);
        rowBytes = png_get_rowbytes(png, info);
    });
    if (!opened)
        trap.throwFailure(what);
    const Rect bounds{0, 0, std::int32_t(width), std::int32_t(height)};
    HM_LOG(UTIL_INFO, "FileReaderContext PNG dimensions ", bounds);
    const bool deep = fileDepth == 16;
    const ColorMode cm = deep ? ColorModeRGB16() : ColorModeRGB8();
    // Rows without alpha are written straight into the image: they must have exactly
    // its row size.
    const unsigned wanted = hasAlpha ? 4 : 3;
    const std::size_t fileBytesPerPixel = std::size_t(wanted) * cm.bytesPerSample;
    if (channels != wanted || depth != 8 * cm.bytesPerSample || rowBytes != png_size_t(width) * fileBytesPerPixel)
        throw std::runtime_error(what + ": cannot be read as RGB (" + std::to_string(channels) + " channels, " +
                                 std::to_string(depth) + " bits)");

    ImagePtr image = Image::createAtOrigin(pool, {bounds.x1, bounds.y1}, cm);
    // A grey file's profile is for grey data, not for the RGB samples it becomes: a grey
    // profile goes as its RGB equivalent.
    if (std::vector<std::uint8_t> own = profileOfRGBSamples((colorType & PNG_COLOR_MASK_COLOR) != 0, profile);
        own != profile) {
        HM_LOG(UTIL_ALERT, "PNG profile is not for RGB data; ",
               own.empty() ? "dropped with the conversion to RGB" : "its RGB equivalent is used");
        profile = std::move(own);
    }
    if (!profile.empty())
        HM_LOG(UTIL_INFO, "read ICC profile, size=", profile.size());
    image->setICCProfile(profile);
    std::shared_ptr<AlphaPlane> alpha;
    if (hasAlpha)
        alpha = std::make_shared<AlphaPlane>(bounds.x1, bounds.y1, depth, AlphaPlane::Kind::Unassociated);
    // RGBA rows are split after their last pass; an interlaced file's passes each add to
    // the rows before, so all of them are held until then (left unwritten, as the image
    // is, until the file's data comes).
    std::unique_ptr<std::uint8_t[]> rgba(hasAlpha ? new std::uint8_t[rowBytes * (passes > 1 ? height : 1)] : nullptr);
    std::uint8_t* const first = image->samples();
    const std::ptrdiff_t stride = image->rowStride();
    const std::size_t samplesPerRow = std::size_t(width) * 3;
    const std::size_t sampleBytes = cm.bytesPerSample;
    const auto finishRow = [&](png_uint_32 y, const std::uint8_t* fileRow) {
        std::uint8_t* row = first + std::ptrdiff_t(y) * stride;
        if (alpha) {
            std::uint8_t* a = alpha->row(std::int32_t(y));
            for (png_uint_32 x = 0; x < width; ++x, fileRow += 4 * sampleBytes) {
                std::memcpy(row + 3 * sampleBytes * x, fileRow, 3 * sampleBytes);
                std::memcpy(a + sampleBytes * x, fileRow + 3 * sampleBytes, sampleBytes);
            }
        }
        if (deep) {
            auto* samples = reinterpret_cast<std::uint16_t*>(row);
            for (std::size_t i = 0; i < samplesPerRow; ++i)
                samples[i] = sampleFromFile16(samples[i]);
        }
    };
    const bool read = trap.run([&] {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) {
                std::uint8_t* row = alpha ? rgba.get() + (passes > 1 ? rowBytes * y : 0)
                                          : first + std::ptrdiff_t(y) * stride;
                png_read_row(png, row, nullptr);
                // A row is complete after the last pass of an interlaced file.
                if (pass == passes - 1)
                    finishRow(y, row);
            }
        png_read_end(png, nullptr);
    });
    if (!read)
        trap.throwFailure(what);
    image->setAlpha(std::move(alpha));
    return image;
}

} // namespace hm

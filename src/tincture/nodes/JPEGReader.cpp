#include "tincture/nodes/JPEGReader.h"

#include "tincture/CMYKTransform.h"
#include "tincture/GreyProfile.h"
#include "tincture/Image.h"
#include "tincture/JPEGErrorManager.h"
#include "tincture/StdioFile.h"
#include "tincture/nodes/JPEGScanScript.h"
#include "util/Assert.h"
#include "util/returnFreedMemory.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace hm {

namespace {

using namespace hm::logging;

constexpr unsigned kICCMarker = JPEG_APP0 + 2;
constexpr char kICCSignature[] = "ICC_PROFILE";  // 12 bytes with its zero
constexpr std::size_t kICCHeader = sizeof kICCSignature + 2;

// One iMCU row of the largest sampling factor: the most the library hands out per call.
constexpr JDIMENSION kRowsPerCall = 4 * DCTSIZE;

ImagePtr decodeJPEG(StdioFile& file, PixelPool& pool, bool& buffersWholeFile)
{
    HM_ASSERT(file.good());
    const std::string name = file.narrowPath();
    const std::string what = "JPEG error reading \"" + name + "\"";
    std::FILE* stream = file.get();
    // Before the decompressor, which reads from it.
    const std::optional<std::vector<std::uint8_t>> kept = checkJPEGScanScript(stream, what);
    JPEGDecompressor d;
    j_decompress_ptr cinfo = &d.cinfo;
    d.errors.install(reinterpret_cast<j_common_ptr>(cinfo));
    int header = 0;
    d.errors.run(what.c_str(), [&] {
        jpeg_create_decompress(cinfo);
        d.created = true;
        if (kept)
            jpeg_mem_src(cinfo, kept->data(), static_cast<unsigned long>(kept->size()));
        else
            jpeg_stdio_src(cinfo, stream);
    });
    d.errors.installProgressLimit(cinfo);  // creation clears the decompressor's fields
    HM_LOG(UTIL_NOTICE, "JPEG opened file \"", name, "\"");
    d.errors.run(what.c_str(), [&] {
        jpeg_save_markers(cinfo, kICCMarker, 0xFFFF);
        header = jpeg_read_header(cinfo, FALSE);
    });
    if (header != JPEG_HEADER_OK)
        throw std::runtime_error(what + ": the file has no JPEG header");
    buffersWholeFile = jpeg_has_multiple_scans(cinfo);

    // The library turns greyscale and YCbCr into RGB itself; CMYK and YCCK it gives as
    // CMYK, which is converted here through the file's profile.
    const J_COLOR_SPACE space = cinfo->jpeg_color_space;
    const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
    if (cmyk)
        cinfo->out_color_space = JCS_CMYK;
    else if (space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB)
        cinfo->out_color_space = JCS_RGB;
    else
        throw std::runtime_error(what + ": expected a greyscale, RGB or CMYK JPEG, not colour space " +
                                 std::to_string(int(space)) + " with " + std::to_string(cinfo->num_components) +
                                 " components");
    // Photo programs store CMYK inverted (0 = full ink) and mark such files with an
    // Adobe segment; without one the samples are taken as plain ink amounts.
    const bool inverted = cmyk && cinfo->saw_Adobe_marker;
    std::vector<std::uint8_t> profile = readJPEGICCProfile(cinfo);
    // Inks mean nothing without the press they were made for: no guessed conversion.
    if (cmyk && profile.empty())
        throw std::runtime_error(what + ": the file is CMYK without an ICC profile, so its inks cannot be turned "
                                        "into RGB colours; save it as RGB, or with its printer profile embedded");
    const std::optional<CMYKTransform> toRGB = cmyk ? std::optional<CMYKTransform>(std::in_place, profile, inverted, what)
                                                    : std::nullopt;

    boolean started = FALSE;
    d.errors.run(what.c_str(), [&] { started = jpeg_start_decompress(cinfo); });
    if (!started)
        throw std::runtime_error(what + ": couldn't start JPEG decompression");
    if (cinfo->output_components != (cmyk ? 4 : 3))
        throw std::runtime_error(what + ": expected 3-component color mode");

    const JDIMENSION width = cinfo->output_width;
    const JDIMENSION height = cinfo->output_height;
    ImagePtr image = Image::createAtOrigin(pool, {std::int32_t(width), std::int32_t(height)}, ColorModeRGB8());
    // A grey file's RGB profile describes no RGB samples of its own: it would change the
    // colours the file shows.  A grey profile goes as its RGB equivalent; CMYK is sRGB now.
    const std::vector<std::uint8_t> own = profileOfRGBSamples(space == JCS_YCbCr || space == JCS_RGB, profile);
    if (own != profile)
        HM_LOG(UTIL_WARNING, "JPEG profile is not for RGB data; ",
               own.empty() ? "dropped with the conversion to RGB" : "its RGB equivalent is used");
    image->setICCProfile(own);

    std::uint8_t* const first = image->samples();
    const std::ptrdiff_t stride = image->rowStride();
    std::vector<JSAMPLE> inks(cmyk ? std::size_t(width) * 4 * kRowsPerCall : 0);
    JSAMPLE* const inkRows = inks.data();
    d.errors.run(what.c_str(), [&] {
        JSAMPROW rows[kRowsPerCall];
        while (cinfo->output_scanline < height) {
            const JDIMENSION y = cinfo->output_scanline;
            const JDIMENSION n = std::min<JDIMENSION>(kRowsPerCall, height - y);
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = cmyk ? inkRows + std::size_t(i) * width * 4 : first + std::ptrdiff_t(y + i) * stride;
            const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, n);
            if (got == 0)
                break;
            if (cmyk)
                for (JDIMENSION i = 0; i < got; ++i)
                    toRGB->convert(rows[i], first + std::ptrdiff_t(y + i) * stride, width);
        }
    });
    if (cinfo->output_scanline < height)
        throw std::runtime_error(what + ": the image data ends after row " + std::to_string(cinfo->output_scanline));
    // As the JPEG tools do, a file whose scans are all there is read without its end
    // marker; one that lacks scans is not (its picture is coarse or lacks colours).
    if (d.errors.endedEarly) {
        if (!d.errors.scansComplete(cinfo))
            throw std::runtime_error(what + ": Premature end of JPEG file (it is cut off after a whole scan)");
        HM_LOG(UTIL_WARNING, name, ": the file ends without its end marker; its scans are complete");
    }

    boolean finished = FALSE;
    d.errors.run(what.c_str(), [&] { finished = jpeg_finish_decompress(cinfo); });
    if (!finished)
        throw std::runtime_error(what + ": Couldn't finish JPEG decompress");
    return image;
}

} // namespace

ImagePtr readJPEG(StdioFile& file, PixelPool& pool)
{
    bool buffersWholeFile = false;
    ImagePtr image = decodeJPEG(file, pool, buffersWholeFile);
    // A file of several scans is decoded from its coefficients held whole (two bytes a
    // sample, more than the image itself).  malloc keeps such freed blocks for the next
    // use by the decoding thread, which seldom comes: give them back at once.
    if (buffersWholeFile)
        returnFreedMemory();
    return image;
}

std::vector<std::uint8_t> readJPEGICCProfile(j_decompress_ptr cinfo)
{
    std::vector<std::optional<std::vector<std::uint8_t>>> chunks;
    int count = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker != kICCMarker || m->data_length < kICCHeader ||
            std::memcmp(m->data, kICCSignature, sizeof kICCSignature) != 0)
            continue;
        const int seq = m->data[12];
        const int n = m->data[13];
        HM_LOG(UTIL_DEBUG, "read ICC chunk ", seq, "/", n, " len=", m->data_length - 12);
        if (seq == 0 || seq > n) {
            HM_LOG(UTIL_WARNING, "skipping ICC chunk ", seq, " of ", n);
            continue;
        }
        if (count != 0 && n != count) {
            HM_LOG(UTIL_WARNING, "ICC chunks disagree on their count (", count, ", ", n, "); no profile");
            return {};
        }
        count = n;
        chunks.resize(std::size_t(count));
        chunks[std::size_t(seq - 1)].emplace(m->data + kICCHeader, m->data + m->data_length);
    }
    std::vector<std::uint8_t> profile;
    for (const auto& chunk : chunks) {
        if (!chunk) {
            HM_LOG(UTIL_WARNING, "ICC profile lacks chunks; no profile");
            return {};
        }
        profile.insert(profile.end(), chunk->begin(), chunk->end());
    }
    if (!profile.empty() && isLogged(UTIL_INFO)) {
        const std::size_t n = profile.size();
        std::string ends;
        for (std::size_t i = 0; i < 4 && i < n; ++i)
            ends += " " + std::to_string(profile[i]);
        ends += " ..";
        for (std::size_t i = n >= 4 ? n - 4 : 0; i < n; ++i)
            ends += " " + std::to_string(profile[i]);
        HM_LOG(UTIL_INFO, "read ICC profile, size=", n, ends);
    }
    return profile;
}

} // namespace hm

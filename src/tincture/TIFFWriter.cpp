/*
 * Saves an RGB image as a Deflate-compressed TIFF that keeps the metadata of the file it replaces.
 * TIFFWriter::write checks the image and the target, reads the old metadata before any output,
 * settles orientation and colour profile, then has writeFile fill the replacement stream and
 * commits it last. writeFile keeps a fixed order: Exif and GPS directories, image tags, compressed
 * strips, closing of the handle, and only then direct patches to the finished file. Errors are
 * thrown, not returned.
 */
#include "tincture/TIFFWriter.h"

#include "tincture/AlphaPlane.h"
#include "tincture/GreyProfile.h"
#include "tincture/ICCProfileSpace.h"
#include "tincture/Image.h"
#include "util/ReplacingFile.h"
#include "tincture/Sample16.h"
#include "tincture/TIFFHandle.h"
#include "tincture/TIFFMetadata.h"
#include "tincture/TIFFRawDirectory.h"
#include "tincture/TIFFStripDeflater.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace hm {

namespace {

using namespace hm::logging;

// The largest signed 32-bit number, since writeFile casts row numbers to std::int32_t to address
// the image and its alpha plane.
constexpr std::int64_t kMaxDimension = 0x7FFFFFFF;

[[noreturn]] void fail(const std::string& what, const TIFFHandle& handle)
{
    throw std::runtime_error(handle.failed() ? what + ": " + handle.error() : what);
}

template <class... Values>
void setTag(const TIFFHandle& handle, ttag_t tag, Values... values)
{
    // TIFFSetField is variadic and cannot convert its arguments: each caller must pass the types
    // libtiff reads for that tag, such as a 32-bit count and then a pointer for byte data. Any
    // result but 1 ends the save.
    if (TIFFSetField(handle.get(), tag, values...) != 1)
        fail("cannot set TIFF tag " + std::to_string(tag), handle);
}

void setBytes(const TIFFHandle& handle, ttag_t tag, const std::optional<std::vector<std::uint8_t>>& bytes)
{
    if (bytes)
        setTag(handle, tag, static_cast<uint32_t>(bytes->size()), static_cast<const void*>(bytes->data()));
}

void setText(const TIFFHandle& handle, ttag_t tag, const std::optional<std::string>& text)
{
    // Passing a C string means libtiff sees the text only up to its first zero byte; writeFile
    // puts the whole text back after closing.
    if (text)
        setTag(handle, tag, text->c_str());
}

// A private directory of the tags, written where the file ends; its offset, 0 for no tags.
uint64_t writeSubDirectory(const TIFFHandle& handle, const std::vector<TIFFTagValue>& tags, int (*create)(TIFF*),
                           const char* name)
{
    if (tags.empty())
        return 0;
    TIFF* tif = handle.get();
    uint64_t at = 0;
    // The directory written before keeps its values until freed: libtiff's create does not.
    TIFFFreeDirectory(tif);
    create(tif);
    // Offset 0 counts as a failure because writeFile takes 0 to mean that there is no such
    // directory and would silently leave out the pointer to it.
    if (!setTIFFTags(tif, tags) || TIFFWriteCustomDirectory(tif, &at) != 1 || at == 0)
        fail(std::string("cannot carry over the ") + name + " directory of the old file", handle);
    return at;
}

// One row of file samples with the alpha plane's after each pixel's colour: the colour
// on the file's scale, multiplied by the alpha when the file's was.
const std::uint8_t* withAlpha(const std::uint8_t* in, const AlphaPlane& alpha, std::int32_t y, int bits,
                              std::uint8_t* out)
{
    const unsigned top = (1u << bits) - 1;
    const bool associated = alpha.kind() == AlphaPlane::Kind::Associated;
    for (std::int32_t x = 0; x < alpha.width(); ++x) {
        // x and y count from the plane's own corner, not in the image's coordinates, and the
        // plane's width decides how many pixels are converted, so it has to equal the image's.
        const unsigned a = alpha.at(x, y, bits);
        for (int c = 0; c < 4; ++c) {
            unsigned v = a;
            if (c < 3) {
                if (bits == 16) {
                    std::uint16_t sample;
                    // Source pixels hold three samples and output pixels four: for x = 2 and c = 1
                    // in 16 bits, bytes 14-15 are read and bytes 18-19 written. memcpy is used
                    // because byte pointers promise no 16-bit alignment.
                    std::memcpy(&sample, in + 6 * std::size_t(x) + 2 * std::size_t(c), 2);
                    v = sampleToFile16(sample);
                } else {
                    v = in[3 * std::size_t(x) + std::size_t(c)];
                }
                // The sample is already on the file's scale here, the same 0 to top as the alpha;
                // multiplying before the conversion would mix two scales.
                if (associated)
                    v = premultiply(v, a, top);
            }
            if (bits == 16) {
                const auto sample = std::uint16_t(v);
                std::memcpy(out + 8 * std::size_t(x) + 2 * std::size_t(c), &sample, 2);
            } else {
                out[4 * std::size_t(x) + std::size_t(c)] = std::uint8_t(v);
            }
        }
    }
    return out;
}

// The whole file, through the stream.
void writeFile(std::FILE* stream, const std::string& path, const Image& image, const TIFFMetadata& meta)
{
    TIFFHandle handle(stream, path, "w");
    TIFF* tif = handle.get();
    HM_ASSERT_F(tif, ": %s", handle.error().c_str());
    // The private directories go first, so that the image's directory, written last,
    // can point to them.
    const uint64_t exifAt = writeSubDirectory(handle, meta.exif, TIFFCreateEXIFDirectory, "Exif");
    const uint64_t gpsAt = writeSubDirectory(handle, meta.gps, TIFFCreateGPSDirectory, "GPS");
    if (exifAt != 0 || gpsAt != 0) {
        // After a private directory the handle still works with the Exif or GPS field set; a fresh
        // image directory is needed before the image's tags can be set.
        TIFFFreeDirectory(tif);
        TIFFCreateDirectory(tif);
    }

    const ColorMode& cm = image.colorMode();
    const Rect& b = image.bounds();
    const auto width = static_cast<uint32_t>(b.width());
    const auto height = static_cast<uint32_t>(b.height());
    const int bits = 8 * cm.bytesPerSample;
    const int maxValue = (1 << bits) - 1;
    setTag(handle, TIFFTAG_IMAGELENGTH, height);
    setTag(handle, TIFFTAG_IMAGEWIDTH, width);
    setTag(handle, TIFFTAG_BITSPERSAMPLE, bits);
    setTag(handle, TIFFTAG_MINSAMPLEVALUE, 0);
    setTag(handle, TIFFTAG_MAXSAMPLEVALUE, maxValue);
    setTag(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    setTag(handle, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    const AlphaPlane* const alpha = image.alpha().get();
    const int channels = alpha ? 4 : 3;
    setTag(handle, TIFFTAG_SAMPLESPERPIXEL, channels);
    if (alpha) {
        const uint16_t kind = alpha->kind() == AlphaPlane::Kind::Associated     ? EXTRASAMPLE_ASSOCALPHA
                              : alpha->kind() == AlphaPlane::Kind::Unassociated ? EXTRASAMPLE_UNASSALPHA
                                                                                : EXTRASAMPLE_UNSPECIFIED;
        setTag(handle, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    setTag(handle, TIFFTAG_ORIENTATION, int(meta.orientation.value_or(ORIENTATION_TOPLEFT)));
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels) * cm.bytesPerSample;
    const std::uint32_t rowsPerStrip = TIFFWriter::rowsPerStrip(rowBytes, height);
    // The tag must give the same number the deflater gets below: the strips are written raw,
    // already cut and compressed, and a reader finds their rows by this tag.
    setTag(handle, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    setTag(handle, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    setText(handle, TIFFTAG_MAKE, meta.make);
    setText(handle, TIFFTAG_MODEL, meta.model);
    setText(handle, TIFFTAG_SOFTWARE, meta.software);
    setText(handle, TIFFTAG_DATETIME, meta.dateTime);
    if (!setTIFFTags(tif, meta.tags))
        fail("cannot carry over the tags of the old file \"" + path + "\"", handle);
    if (exifAt != 0)
        setTag(handle, TIFFTAG_EXIFIFD, exifAt);
    if (gpsAt != 0)
        setTag(handle, TIFFTAG_GPSIFD, gpsAt);
    setBytes(handle, TIFFTAG_XMLPACKET, meta.xmp);
    setBytes(handle, TIFFTAG_PHOTOSHOP, meta.photoshop);
    // An old file's profile is already left out where the reader did not apply it
    // (TIFFWriter::write); a given one may still be for other than RGB.
    if (meta.iccProfile && iccProfileFitsRGB(*meta.iccProfile))
        setBytes(handle, TIFFTAG_ICCPROFILE, meta.iccProfile);
    else if (meta.iccProfile)
        HM_LOG(UTIL_NOTICE, "the ICC profile is not for RGB data; not written");
    HM_LOG(UTIL_NOTICE, "TIFF bitdepth=", bits, " max=", maxValue);

    // libdeflate runs on the deflater's threads, the handle only on this one.  16-bit rows are
    // converted to the 65535 scale on the way.
    TIFFStripDeflater deflater(height, rowBytes, rowsPerStrip,
                               [&](std::uint32_t y, std::uint8_t* scratch) -> const std::uint8_t* {
                                   // Strip rows count from 0 while the image is addressed in its
                                   // own coordinates: with b.y0 = 100, row 0 is read at y = 100.
                                   // The alpha plane takes the plain row number.
                                   const std::uint8_t* in = image.pixelAt(b.x0, b.y0 + std::int32_t(y));
                                   if (alpha)
                                       return withAlpha(in, *alpha, std::int32_t(y), bits, scratch);
                                   // 8-bit rows without alpha are already in file form, so the
                                   // deflater gets a pointer straight into the image and scratch
                                   // stays unused.
                                   if (bits != 16)
                                       return in;
                                   for (std::size_t i = 0; i < rowBytes; i += 2) {
                                       std::uint16_t sample;
                                       std::memcpy(&sample, in + i, 2);
                                       sample = sampleToFile16(sample);
                                       std::memcpy(scratch + i, &sample, 2);
                                   }
                                   return scratch;
                               });
    // Strips are numbered in the order they arrive, so forEachStrip has to deliver them from the
    // top down; another order would shuffle the picture.
    tstrip_t strip = 0;
    deflater.forEachStrip([&](std::span<const std::uint8_t> bytes) {
        const auto size = tmsize_t(bytes.size());
        if (TIFFWriteRawStrip(tif, strip++, const_cast<std::uint8_t*>(bytes.data()), size) != size ||
            handle.failed())
            fail("TIFFWriteRawStrip failed", handle);
    });
    // Closing writes the image's directory, so this can fail even though every strip went out, and
    // the patches below need that directory in the file.
    if (!handle.close())
        fail("TIFF error writing \"" + path + "\"", handle);
    // libtiff wrote most Exif rationals through floats: the old file's own fractions go back.
    if (!restoreTIFFRationals(stream, 0, meta.rationals) ||
        (exifAt != 0 && !restoreTIFFRationals(stream, exifAt, meta.exifRationals)) ||
        (gpsAt != 0 && !restoreTIFFRationals(stream, gpsAt, meta.gpsRationals)))
        throw std::runtime_error("cannot write the old file's values into \"" + path + "\"");
    // libtiff writes an ASCII value up to its first zero: texts of several strings go back whole.
    std::vector<TIFFTagValue> texts = meta.tags;
    for (const auto& [tag, text] : {std::pair{TIFFTAG_MAKE, &meta.make}, std::pair{TIFFTAG_MODEL, &meta.model},
                                    std::pair{TIFFTAG_SOFTWARE, &meta.software},
                                    std::pair{TIFFTAG_DATETIME, &meta.dateTime}})
        if (*text) {
            TIFFTagValue v{std::uint32_t(tag), TIFFTagValue::Form::Text, TIFF_ASCII, false, 0,
                           std::vector<std::uint8_t>((*text)->begin(), (*text)->end()), {}};
            // The string's full length is kept and a closing zero added: "a", zero, "b" becomes 4
            // bytes, where setText passed on only the "a".
            v.bytes.push_back(0);
            texts.push_back(std::move(v));
        }
    if (!restoreTIFFTexts(stream, 0, texts) || (exifAt != 0 && !restoreTIFFTexts(stream, exifAt, meta.exif)) ||
        (gpsAt != 0 && !restoreTIFFTexts(stream, gpsAt, meta.gps)))
        throw std::runtime_error("cannot write the old file's texts into \"" + path + "\"");
    // The old file's tags with the writer's own may list more than the readers take.
    if (const std::optional<std::string> why = costlyTIFFDirectories(stream))
        throw std::runtime_error("cannot write over \"" + path + "\" with the old file's tags: the new file would not "
                                 "be read (" + *why + "); remove the private tags it does not need with a tag "
                                 "editor and open it again");
}

} // namespace

TIFFWriter::TIFFWriter(const std::string& p) : path(p) {}

std::uint32_t TIFFWriter::rowsPerStrip(std::size_t rowBytes, std::uint32_t height) noexcept
{
    // Rounds up to the rows that fill kMinStripBytes: rows of 30 bytes need (8192 + 29) / 30 =
    // 274. The max keeps a row of 0 bytes from dividing by zero.
    const std::size_t wanted = (kMinStripBytes + rowBytes - 1) / std::max<std::size_t>(rowBytes, 1);
    const std::size_t rows = std::max<std::size_t>(kRowsPerStrip, wanted);
    // The cap is the height, but not less than 16: with 274 wanted, a height of 100 gives 100 and
    // a height of 5 gives 16, a single strip. The cap also makes the result fit 32 bits.
    return std::uint32_t(std::min<std::size_t>(rows, std::max<std::uint32_t>(height, kRowsPerStrip)));
}

void TIFFWriter::refuseSeveralPages(const std::string& target) const
{
    const std::uint32_t pages = tiffPageCount(target);
    if (pages > 1)
        throw std::runtime_error("cannot write over \"" + path + "\": it holds " + std::to_string(pages) +
                                 " pages and only the first is edited, so the others would be lost; save the "
                                 "page to edit as a file of its own (tiffsplit does it) and open that");
}

void TIFFWriter::checkCanWrite(const Image& image) const
{
    checkSize(image, path, "TIFF", kMaxDimension, "no format this program writes holds it");
    refuseSeveralPages(replacedPath(path));
}

void TIFFWriter::write(const boost::intrusive_ptr<const Image>& image)
{
    HM_ASSERT(image);
    const ColorMode& cm = image->colorMode();
    HM_ASSERT(cm == ColorModeRGB8() || cm == ColorModeRGB16());
    checkWritable(image);
    checkSize(*image, path, "TIFF", kMaxDimension, "no format this program writes holds it");
    HM_LOG(UTIL_NOTICE, "saving ", path);

    ReplacingFile out = replacingFile(path);
    refuseSeveralPages(out.targetPath());
    TIFFMetadata meta = readTIFFMetadata(out.targetPath());
    // Only the eight TIFF orientations, 1 to 8, replace the old file's; any other value leaves
    // that one in place.
    if (orientation_ >= ORIENTATION_TOPLEFT && orientation_ <= ORIENTATION_LEFTBOT)
        meta.orientation = std::uint16_t(orientation_);
    // A profile given to the writer wins over the old file's, and an empty one means that none is
    // written. Without a given one, the old profile stays if it applies to the stored colours.
    if (iccProfile_) {
        meta.iccProfile = iccProfile_->empty() ? std::nullopt : iccProfile_;
    } else if (meta.iccProfile && !iccProfileApplies(meta.storesColours, *meta.iccProfile)) {
        // A grey file's grey profile gives way to the RGB equivalent the reader applied.
        HM_LOG(UTIL_NOTICE, "the TIFF profile of ", path, " was not applied on reading; not carried over");
        std::vector<std::uint8_t> rgb = profileOfRGBSamples(meta.storesColours, *meta.iccProfile);
        meta.iccProfile = rgb.empty() ? std::nullopt : std::optional(std::move(rgb));
    }
    out.fill([&] { writeFile(out.stream(), path, *image, meta); });
    // Comes after fill, since the patches and the directory check at the end of writeFile can
    // still refuse the file.
    out.commit();
    HM_LOG(UTIL_NOTICE, "done saving ", path);
}

} // namespace hm

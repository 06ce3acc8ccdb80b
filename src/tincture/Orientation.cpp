/*
 * Finds and writes the Orientation entry inside Exif data. Reading picks a reader by the file's
 * extension; the JPEG and PNG paths meet in exifOrientation, which has orientationValueAt locate
 * the two value bytes. keepOrientation uses the same search, so it changes the very bytes a later
 * read looks at. Where there are none to change, it builds a segment around
 * exifTIFFWithOrientation.
 */
#include "tincture/Orientation.h"

#include "tincture/ExifBytes.h"
#include "tincture/FormatSignature.h"
#include "tincture/JPEGWriter.h"
#include "tincture/PNGChunks.h"
#include "tincture/TIFFMetadata.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

namespace hm {

namespace {

using namespace hm::logging;

constexpr unsigned kOrientationTag = 0x0112;
constexpr unsigned kShortType = 3;

bool isExif(const JPEGMarker& m)
{
    // The size is compared before memcmp, which would otherwise read past the end of a short
    // segment.
    return m.code == JPEG_APP0 + 1 && m.data.size() >= kExifHeader &&
           std::memcmp(m.data.data(), kExifId, kExifHeader) == 0;
}

// Where in the segment's data the value of the first image's Orientation entry sits,
// with the byte order; 0 when the data holds no such entry.
std::size_t orientationValueAt(const std::vector<std::uint8_t>& app1, bool& bigEndian)
{
    const std::optional<ExifBytes> tiff = ExifBytes::of(app1);
    const auto ifd = tiff ? tiff->u32(4) : std::nullopt;
    const auto count = ifd ? tiff->u16(*ifd) : std::nullopt;
    if (!count)
        return 0;
    bigEndian = tiff->bigEndian;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // After a 2-byte count come entries of 12 bytes. With the directory at 8, entry 0 starts
        // at 10 and its value at 18, which is 24 in the segment once the six header bytes are
        // added. The sum is 64-bit so that an offset near 2^32 does not wrap.
        const std::uint64_t entry = std::uint64_t(*ifd) + 2 + 12 * std::uint64_t(i);
        // Reading the entry's last four bytes first shows that the whole entry lies in the data;
        // callers then index the two value bytes without a check of their own.
        if (!tiff->u32(entry + 8))
            return 0;
        if (tiff->u16(entry) != kOrientationTag)
            continue;
        if (tiff->u16(entry + 2) != kShortType || tiff->u32(entry + 4) != 1u)
            return 0;
        return kExifHeader + std::size_t(entry) + 8;
    }
    return 0;
}

} // namespace

int exifOrientation(const std::vector<std::uint8_t>& app1)
{
    bool bigEndian = false;
    const std::size_t at = orientationValueAt(app1, bigEndian);
    if (at == 0)
        return 0;
    const int value = bigEndian ? app1[at] << 8 | app1[at + 1] : app1[at + 1] << 8 | app1[at];
    return isOrientation(value) ? value : 0;
}

int readOrientation(const std::string& path)
{
    const std::string ext = upperExtensionOf(path);
    try {
        if (ext == "JPG" || ext == "JPEG") {
            const std::vector<JPEGMarker> markers = readJPEGMarkers(path);
            const auto exif = std::find_if(markers.begin(), markers.end(), isExif);
            const int value = exif == markers.end() ? 0 : exifOrientation(exif->data);
            return value != 0 ? value : kOrientationAsStored;
        }
        if (ext == "TIF" || ext == "TIFF")
            return readTIFFMetadata(path).orientation.value_or(kOrientationAsStored);
        if (ext == "PNG") {
            const std::vector<std::uint8_t> exif = readPNGExif(path);
            // A PNG chunk holds the bare TIFF structure, while exifOrientation expects the Exif
            // header in front of it.
            const int value = exif.empty() ? 0 : exifOrientation(exifSegmentOf(exif));
            return value != 0 ? value : kOrientationAsStored;
        }
    } catch (const std::exception& e) {
        // The picture itself was read: shown as stored is the lesser harm.
        HM_LOG(UTIL_WARNING, "cannot read the orientation of ", path, ": ", e.what());
    }
    return kOrientationAsStored;
}

std::vector<std::uint8_t> exifTIFFWithOrientation(int orientation)
{
    // The value is cut to one byte and not checked here; keepOrientation passes only 1 to 8.
    const auto o = static_cast<std::uint8_t>(orientation);
    return {'M', 'M', 0, 42, 0, 0, 0, 8,           // header, the first image's entries at 8
            0, 1,                                  // one entry
            0x01, 0x12, 0, kShortType, 0, 0, 0, 1, // Orientation, one SHORT
            0, o, 0, 0,                            // its value
            0, 0, 0, 0};                           // no further image
}

void keepOrientation(std::vector<JPEGMarker>& markers, int orientation)
{
    if (!isOrientation(orientation))
        return;
    const auto exif = std::find_if(markers.begin(), markers.end(), isExif);
    if (exif != markers.end()) {
        bool bigEndian = false;
        if (const std::size_t at = orientationValueAt(exif->data, bigEndian)) {
            // Only the two value bytes change, so the segment keeps its length and its other
            // entries. Orientation 6 becomes 00 06 in big-endian data and 06 00 in little-endian.
            exif->data[at + (bigEndian ? 0 : 1)] = 0;
            exif->data[at + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(orientation);
            return;
        }
        if (orientation == kOrientationAsStored)
            return;  // no entry says the same
        HM_LOG(UTIL_NOTICE, "the old file's Exif segment has no orientation; replaced by one that has");
    } else if (orientation == kOrientationAsStored) {
        return;
    }
    JPEGMarker m{JPEG_APP0 + 1, std::vector<std::uint8_t>(std::begin(kExifId), std::end(kExifId))};
    const std::vector<std::uint8_t> tiff = exifTIFFWithOrientation(orientation);
    m.data.insert(m.data.end(), tiff.begin(), tiff.end());
    if (exif != markers.end())
        *exif = std::move(m);
    else
        markers.insert(markers.begin(), std::move(m));
}

} // namespace hm

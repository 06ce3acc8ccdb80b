#include "tincture/Orientation.h"

#include "tincture/FormatSignature.h"
#include "tincture/JPEGWriter.h"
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

constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t kTIFFStart = sizeof kExifId;
constexpr unsigned kOrientationTag = 0x0112;
constexpr unsigned kShortType = 3;

bool isExif(const JPEGMarker& m)
{
    return m.code == JPEG_APP0 + 1 && m.data.size() >= kTIFFStart && std::memcmp(m.data.data(), kExifId, kTIFFStart) == 0;
}

// The TIFF structure of an Exif segment, read with its byte order; every read is checked
// against its end.
struct TIFFBytes {
    const std::uint8_t* data;
    std::size_t size;
    bool bigEndian;

    bool has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
    unsigned u16(std::size_t at) const
    {
        return bigEndian ? unsigned(data[at]) << 8 | data[at + 1] : unsigned(data[at + 1]) << 8 | data[at];
    }
    std::uint32_t u32(std::size_t at) const
    {
        return bigEndian ? std::uint32_t(u16(at)) << 16 | u16(at + 2) : std::uint32_t(u16(at + 2)) << 16 | u16(at);
    }
};

// Where in the segment's data the value of the first image's Orientation entry sits,
// with the byte order; 0 when the data holds no such entry.
std::size_t orientationValueAt(const std::vector<std::uint8_t>& app1, bool& bigEndian)
{
    if (app1.size() < kTIFFStart + 8 || std::memcmp(app1.data(), kExifId, kTIFFStart) != 0)
        return 0;
    const std::uint8_t* t = app1.data() + kTIFFStart;
    if (t[0] == 'I' && t[1] == 'I')
        bigEndian = false;
    else if (t[0] == 'M' && t[1] == 'M')
        bigEndian = true;
    else
        return 0;
    const TIFFBytes tiff{t, app1.size() - kTIFFStart, bigEndian};
    if (tiff.u16(2) != 42)
        return 0;
    const std::size_t ifd = tiff.u32(4);
    if (!tiff.has(ifd, 2))
        return 0;
    const unsigned count = tiff.u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + 12 * std::size_t(i);
        if (!tiff.has(entry, 12))
            return 0;
        if (tiff.u16(entry) != kOrientationTag)
            continue;
        if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1)
            return 0;
        return kTIFFStart + entry + 8;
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
    const int value = int(TIFFBytes{app1.data(), app1.size(), bigEndian}.u16(at));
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
    } catch (const std::exception& e) {
        // The picture itself was read: shown as stored is the lesser harm.
        HM_LOG(UTIL_WARNING, "cannot read the orientation of ", path, ": ", e.what());
    }
    return kOrientationAsStored;
}

std::vector<std::uint8_t> exifTIFFWithOrientation(int orientation)
{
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

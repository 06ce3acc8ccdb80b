#pragma once
// The TIFF structure inside the data of a JPEG APP1 Exif segment ("Exif" and two zero
// bytes, then the structure), read in its own byte order with every read checked
// against its end.  Plain values over borrowed bytes; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace hm {

inline constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
inline constexpr std::size_t kExifHeader = sizeof kExifId;

// The data of an Exif segment around a TIFF structure (a PNG eXIf chunk's data).
inline std::vector<std::uint8_t> exifSegmentOf(const std::vector<std::uint8_t>& tiff)
{
    std::vector<std::uint8_t> segment(kExifHeader + tiff.size());
    std::memcpy(segment.data(), kExifId, kExifHeader);
    if (!tiff.empty())
        std::memcpy(segment.data() + kExifHeader, tiff.data(), tiff.size());
    return segment;
}

class ExifBytes {
public:
    // The structure of an Exif segment's data; none when the data is no Exif segment or
    // its structure has no valid byte order mark and magic number.
    static std::optional<ExifBytes> of(const std::vector<std::uint8_t>& segment)
    {
        if (segment.size() < kExifHeader + 8 || std::memcmp(segment.data(), kExifId, kExifHeader) != 0)
            return std::nullopt;
        ExifBytes t(segment.data() + kExifHeader, segment.size() - kExifHeader);
        const std::uint8_t* order = t.data_;
        if (order[0] == 'M' && order[1] == 'M')
            t.bigEndian = true;
        else if (order[0] != 'I' || order[1] != 'I')
            return std::nullopt;
        if (t.u16(2) != 42u)
            return std::nullopt;
        return t;
    }

    bool bigEndian = false;

    std::optional<std::uint32_t> u16(std::uint64_t at) const
    {
        if (at + 2 > size_)
            return std::nullopt;
        const std::uint8_t* p = data_ + at;
        return bigEndian ? std::uint32_t(p[0] << 8 | p[1]) : std::uint32_t(p[1] << 8 | p[0]);
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) const
    {
        if (at + 4 > size_)
            return std::nullopt;
        const std::uint8_t* p = data_ + at;
        return bigEndian ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                         : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    std::size_t size() const { return size_; }

private:
    ExifBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace hm

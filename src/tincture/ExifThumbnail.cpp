#include "tincture/ExifThumbnail.h"

#include "tincture/ExifBytes.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace hm {

namespace {

constexpr std::uint16_t kExifIFD = 0x8769;
constexpr std::uint16_t kGPSIFD = 0x8825;
constexpr std::uint16_t kInteropIFD = 0xA005;
constexpr std::uint16_t kThumbnailOffset = 0x0201;
constexpr std::uint16_t kThumbnailLength = 0x0202;

// Byte sizes of the TIFF field types 1 .. 13; 0 for unknown ones.
constexpr std::uint32_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

struct Entry {
    std::uint32_t tag, type, count, value;
};

// What one directory occupies: the byte span of its table and its out-of-line values.
struct Directory {
    std::vector<Entry> entries;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;       // past the table and every value
    std::uint64_t valuesBegin = 0;  // the first byte of any value (begin without values)
    std::uint32_t next = 0;
};

std::optional<Directory> readDirectory(const ExifBytes& t, std::uint32_t at)
{
    const auto count = t.u16(at);
    if (!count)
        return std::nullopt;
    Directory d;
    d.begin = at;
    const std::uint64_t tableEnd = std::uint64_t(at) + 2 + 12 * std::uint64_t(*count) + 4;
    const auto next = t.u32(tableEnd - 4);
    if (!next)
        return std::nullopt;
    d.next = *next;
    d.end = tableEnd;
    d.valuesBegin = at;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t e = std::uint64_t(at) + 2 + 12 * std::uint64_t(i);
        const Entry entry{*t.u16(e), *t.u16(e + 2), *t.u32(e + 4), *t.u32(e + 8)};
        d.entries.push_back(entry);
        const std::uint64_t bytes =
            std::uint64_t(entry.type < std::size(kTypeBytes) ? kTypeBytes[entry.type] : 0) * entry.count;
        if (bytes > 4) {
            if (entry.value + bytes > t.size())
                return std::nullopt;
            d.end = std::max(d.end, entry.value + bytes);
            d.valuesBegin = std::min<std::uint64_t>(d.valuesBegin, entry.value);
        }
    }
    return d;
}

// A SHORT, a LONG or an IFD (13, the type writers give sub-directory pointers).
std::optional<std::uint32_t> valueOf(const Directory& d, std::uint16_t tag)
{
    for (const Entry& e : d.entries)
        if (e.tag == tag && (e.type == 3 || e.type == 4 || e.type == 13) && e.count == 1)
            return e.value;
    return std::nullopt;
}

// The end of IFD0 and of the sub-directories it leads to; none when one cannot be read.
std::optional<std::uint64_t> endOfMainDirectories(const ExifBytes& t, const Directory& ifd0)
{
    std::uint64_t end = ifd0.end;
    for (const std::uint16_t tag : {kExifIFD, kGPSIFD}) {
        const auto at = valueOf(ifd0, tag);
        if (!at)
            continue;
        const auto sub = readDirectory(t, *at);
        if (!sub)
            return std::nullopt;
        end = std::max(end, sub->end);
        if (tag != kExifIFD)
            continue;
        if (const auto interopAt = valueOf(*sub, kInteropIFD)) {
            const auto interop = readDirectory(t, *interopAt);
            if (!interop)
                return std::nullopt;
            end = std::max(end, interop->end);
        }
    }
    return end;
}

} // namespace

std::vector<std::uint8_t> exifWithoutThumbnail(const std::vector<std::uint8_t>& segment)
{
    const std::optional<ExifBytes> tiff = ExifBytes::of(segment);
    const auto ifd0At = tiff ? tiff->u32(4) : std::nullopt;
    if (!ifd0At)
        return segment;
    const ExifBytes& t = *tiff;
    const auto ifd0 = readDirectory(t, *ifd0At);
    if (!ifd0 || ifd0->next == 0 || ifd0->next >= t.size())
        return segment;

    std::vector<std::uint8_t> out = segment;
    const std::uint64_t link = ifd0->begin + 2 + 12 * std::uint64_t(ifd0->entries.size());
    std::memset(out.data() + kExifHeader + link, 0, 4);

    // Cut IFD1 off only when nothing else lies at or after it.
    const auto ifd1 = readDirectory(t, ifd0->next);
    const auto others = endOfMainDirectories(t, *ifd0);
    if (!ifd1 || !others || *others > ifd1->begin || ifd1->valuesBegin < ifd1->begin)
        return out;
    std::uint64_t begin = ifd1->begin;
    const auto thumbAt = valueOf(*ifd1, kThumbnailOffset);
    const auto thumbBytes = valueOf(*ifd1, kThumbnailLength);
    if (thumbAt && thumbBytes) {
        if (std::uint64_t(*thumbAt) + *thumbBytes > t.size())
            return out;
        // A thumbnail before IFD1 goes too, when it follows everything else.
        if (*thumbAt < begin && *thumbAt >= *others)
            begin = *thumbAt;
        else if (*thumbAt < begin)
            return out;
    }
    out.resize(kExifHeader + std::size_t(begin));
    return out;
}

} // namespace hm

#include "tincture/TIFFRawDirectory.h"

#include "tincture/StdioFile.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <sys/types.h>
#include <tiffio.h>

namespace hm {

namespace {

constexpr std::uint16_t kExifDirectoryTag = 34665;
constexpr std::uint16_t kGPSDirectoryTag = 34853;
// Values that real files name twice (both resolutions as one rational, one
// BitsPerSample for several directories) are small.
constexpr std::uint64_t kSharedValueBytes = std::uint64_t(64) << 10;

// What libtiff reads for the directory's values: each as often as it is named, but no
// further than the file goes.
std::uint64_t namedBytes(std::FILE* file, const TIFFRawDirectory& d, std::uint64_t fileSize,
                         std::uint64_t& exifAt, std::uint64_t& gpsAt)
{
    std::uint64_t sum = 0;
    for (const TIFFRawDirectory::Entry& e : d.entries) {
        if ((e.tag == kExifDirectoryTag || e.tag == kGPSDirectoryTag) && e.count == 1 && !d.outOfLine(e)) {
            std::uint8_t field[8];
            const int bytes = int(d.valueBytes(e));
            if ((bytes == 4 || bytes == 8) && readTIFFAt(file, e.valuesAt, field, std::size_t(bytes)))
                (e.tag == kExifDirectoryTag ? exifAt : gpsAt) = d.get(field, bytes);
        }
        if (d.outOfLine(e) && e.valuesAt < fileSize)
            sum += std::min(d.valueBytes(e), fileSize - e.valuesAt);
    }
    return sum;
}

} // namespace

std::uint64_t TIFFRawDirectory::valueBytes(const Entry& e) const
{
    const auto width = std::uint64_t(std::max(TIFFDataWidth(TIFFDataType(e.type)), 0));
    if (width != 0 && e.count > std::numeric_limits<std::uint64_t>::max() / width)
        return std::numeric_limits<std::uint64_t>::max();
    return e.count * width;
}

bool readTIFFAt(std::FILE* file, std::uint64_t at, void* out, std::size_t n)
{
    return at <= std::uint64_t(std::numeric_limits<off_t>::max()) && ::fseeko(file, off_t(at), SEEK_SET) == 0 &&
           std::fread(out, 1, n, file) == n;
}

bool writeTIFFAt(std::FILE* file, std::uint64_t at, const void* in, std::size_t n)
{
    return at <= std::uint64_t(std::numeric_limits<off_t>::max()) && ::fseeko(file, off_t(at), SEEK_SET) == 0 &&
           std::fwrite(in, 1, n, file) == n;
}

std::optional<TIFFRawDirectory> readTIFFRawDirectory(std::FILE* file, std::uint64_t at)
{
    std::uint8_t head[16];
    if (!readTIFFAt(file, 0, head, 8))
        return std::nullopt;
    TIFFRawDirectory d;
    if (head[0] == 'M' && head[1] == 'M')
        d.bigEndian = true;
    else if (head[0] != 'I' || head[1] != 'I')
        return std::nullopt;
    const std::uint64_t magic = d.get(head + 2, 2);
    if (magic != 42 && magic != 43)
        return std::nullopt;
    const bool big = magic == 43;
    d.big = big;
    const int countBytes = big ? 8 : 2, fieldBytes = big ? 8 : 4, entryBytes = 4 + 2 * fieldBytes;
    if (at == 0) {
        if (big && !readTIFFAt(file, 8, head + 8, 8))
            return std::nullopt;
        at = big ? d.get(head + 8, 8) : d.get(head + 4, 4);
    }
    std::uint8_t n[8];
    if (at == 0 || !readTIFFAt(file, at, n, std::size_t(countBytes)))
        return std::nullopt;
    const std::uint64_t count = d.get(n, countBytes);
    if (count > kMaxTIFFEntries)
        return std::nullopt;
    d.listed = count;
    std::vector<std::uint8_t> block(std::size_t(count) * std::size_t(entryBytes));
    if (!readTIFFAt(file, at + std::uint64_t(countBytes), block.data(), block.size()))
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = block.data() + i * std::size_t(entryBytes);
        const std::uint64_t entryAt = at + std::uint64_t(countBytes) + i * std::uint64_t(entryBytes);
        TIFFRawDirectory::Entry entry{std::uint16_t(d.get(e, 2)), std::uint16_t(d.get(e + 2, 2)), d.get(e + 4, fieldBytes),
                    entryAt + 4 + std::uint64_t(fieldBytes), entryAt};
        if (entry.count == 0)
            continue;
        if (d.outOfLine(entry))
            entry.valuesAt = d.get(e + 4 + fieldBytes, fieldBytes);
        d.entries.push_back(entry);
    }
    return d;
}

std::optional<std::string> costlyTIFFDirectories(std::FILE* file)
{
    const off_t here = ::ftello(file);
    const std::uint64_t fileSize = streamSize(file);
    std::uint64_t exifAt = 0, gpsAt = 0, unused = 0;
    std::uint64_t named = 0;
    std::optional<std::string> crowded;
    const auto look = [&](const TIFFRawDirectory& d, const char* which) {
        if (!crowded && d.listed > kMaxReadTIFFEntries)
            crowded = std::string("its ") + which + " directory lists " + std::to_string(d.listed) +
                      " tags, where real files list a few dozen and at most " + std::to_string(kMaxReadTIFFEntries) +
                      " are read";
    };
    if (const auto first = readTIFFRawDirectory(file, 0)) {
        look(*first, "first image's");
        named = namedBytes(file, *first, fileSize, exifAt, gpsAt);
        for (const auto& [at, which] : {std::pair{exifAt, "Exif"}, std::pair{gpsAt, "GPS"}})
            if (at != 0)
                if (const auto sub = readTIFFRawDirectory(file, at)) {
                    look(*sub, which);
                    named += namedBytes(file, *sub, fileSize, unused, unused);
                }
    }
    if (here >= 0)
        ::fseeko(file, here, SEEK_SET);
    if (crowded)
        return crowded;
    if (named > fileSize + kSharedValueBytes)
        return "its directories name " + std::to_string(named) + " bytes of tag values, more than the file's " +
               std::to_string(fileSize) + " bytes hold";
    return std::nullopt;
}

void refuseCostlyTIFFDirectories(std::FILE* file, const std::string& name)
{
    if (const std::optional<std::string> why = costlyTIFFDirectories(file))
        throw std::runtime_error("TIFF error reading \"" + name + "\": " + *why + "; it is damaged and is not read");
}

} // namespace hm

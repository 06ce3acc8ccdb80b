/*
 * Walks a PNG file's chunks by their length fields and collects those whose type the caller's
 * predicate accepts; the picture count, the Exif data, the carried-over chunks and the grey
 * profile each come from one such walk with its own choice of types. IHDR is asked for where the
 * answer depends on whether the file stores colours. A matching CRC says nothing about a chunk's
 * contents, so sizes are still checked before fixed offsets are read. No state outlives a call:
 * each walk opens the path anew, so two walks may see different files if it is replaced between
 * them.
 */
#include "tincture/PNGChunks.h"

#include "tincture/FormatSignature.h"
#include "tincture/GreyProfile.h"
#include "tincture/ICCProfileSpace.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace hm {

namespace {

using namespace hm::logging;

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kSignatureBytes = 8;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

bool isAncillary(const std::string& type) { return (type[0] & 0x20) != 0; }

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// An iCCP chunk's profile, up to its first `limit` bytes; grown as it inflates, so a
// chunk costs what it holds.
std::vector<std::uint8_t> inflatedProfile(const std::vector<std::uint8_t>& iccp, std::size_t limit)
{
    const auto name = std::find(iccp.begin(), iccp.end(), std::uint8_t(0));
    // The name, its zero and the compression method, then the zlib stream.
    if (name == iccp.end() || iccp.end() - name < 2)
        return {};
    // With the name "ICC profile" the zero stands at index 11, so the zlib stream starts at 13.
    const std::size_t at = std::size_t(name - iccp.begin()) + 2;
    std::vector<std::uint8_t> profile;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef*>(iccp.data() + at);
    z.avail_in = uInt(std::min<std::size_t>(iccp.size() - at, 0xFFFFFFFFu));
    // The buffer goes 64, 128, 256 and so on up to limit, and is cut back after each step to the
    // bytes really written. A damaged or cut-off stream ends the loop with a status other than
    // Z_OK, and what was inflated until then is returned.
    for (int status = Z_OK; status == Z_OK && profile.size() < limit;) {
        const std::size_t done = profile.size();
        profile.resize(std::min(limit, std::max<std::size_t>(64, 2 * done)));
        z.next_out = profile.data() + done;
        z.avail_out = uInt(profile.size() - done);
        status = inflate(&z, Z_SYNC_FLUSH);
        profile.resize(profile.size() - z.avail_out);
    }
    inflateEnd(&z);
    return profile;
}

// Enough of a profile for its header's colour space.
constexpr std::size_t kProfileHeaderBytes = 64;

bool storesColours(const PNGChunk& header)
{
    constexpr std::size_t kColourTypeAt = 9;  // IHDR's tenth byte
    constexpr std::uint8_t kColourBit = 2;
    // Colour types 2, 3 and 6 carry the bit, so a palette file counts as colour; the grey types 0
    // and 4 do not. An IHDR too short to hold the byte counts as grey.
    return header.data.size() > kColourTypeAt && (header.data[kColourTypeAt] & kColourBit) != 0;
}

// True when the stream holds nothing more but padding (0x00, 0xFF), as the JPEG walk
// takes it.
bool onlyPaddingFollows(std::FILE* in)
{
    // A read error ends this loop just as the end of the file does; the caller must test the
    // stream afterwards.
    for (int c; (c = std::fgetc(in)) != EOF;)
        if (c != 0x00 && c != 0xFF)
            return false;
    return true;
}

} // namespace

std::size_t pngChunkLimit(std::uint64_t fileBytes)
{
    constexpr std::uint64_t kFloor = std::uint64_t(1) << 20, kCeiling = std::uint64_t(16) << 20;
    constexpr std::uint64_t kInflation = 32;
    // Capping the file size before multiplying keeps the product from overflowing. A file of
    // 10,000 bytes gives 320,000, raised to 1 MiB; one of 100 KiB gives 3,276,800; from 512 KiB on
    // it is 16 MiB.
    return std::size_t(std::clamp(std::min(fileBytes, kCeiling) * kInflation, kFloor, kCeiling));
}

bool keptOverAWrite(const std::string& type, const std::vector<std::uint8_t>& data, bool storesColours)
{
    if (type == "iCCP") {
        const std::vector<std::uint8_t> header = inflatedProfile(data, kProfileHeaderBytes);
        return iccProfileApplies(storesColours, header);
    }
    static const std::array<const char*, 6> colourSpace = {"sRGB", "gAMA", "cHRM", "cICP", "mDCV", "cLLI"};
    if (std::find(colourSpace.begin(), colourSpace.end(), type) != colourSpace.end())
        return true;
    // The f of eXIf is lower case, so it has to be excluded by name. tEXt passes; tRNS, with its
    // capital S, does not.
    return type != "eXIf" && isAncillary(type) && isSafeToCopy(type);
}

std::vector<PNGChunk> readPNGChunks(const std::string& path, const std::function<bool(const std::string&)>& wanted,
                                    bool* dataAfterEnd)
{
    std::vector<PNGChunk> chunks;
    if (dataAfterEnd)
        *dataAfterEnd = false;
    const std::unique_ptr<StdioFile> file = openFileOfFormat(path, "PNG", {std::string_view(kSignature, kSignatureBytes)});
    if (!file)
        return chunks;
    std::FILE* in = file->get();
    // A short read is either the end of the file, which the walk accepts, or a read error, which
    // must throw; only ferror tells them apart.
    const auto failed = [&] {
        if (std::ferror(in))
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                    "cannot read the chunks of \"" + path + "\"");
    };
    if (std::fseek(in, long(kSignatureBytes), SEEK_SET) != 0)
        return chunks;
    bool afterImage = false;
    for (;;) {
        std::uint8_t head[8];
        if (std::fread(head, 1, sizeof head, in) != sizeof head) {
            failed();
            break;
        }
        const std::uint32_t length = bigEndian32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        // Once a header is implausible its length cannot be trusted to find the next chunk, so the
        // walk stops and keeps what it has.
        if (length > kMaxChunkLength || !std::all_of(type.begin(), type.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            })) {
            HM_LOG(UTIL_WARNING, "PNG chunks of ", path, " cannot be followed past a damaged chunk header");
            break;
        }
        if (type == "IEND") {
            // The 4 bytes are the chunk's CRC. Seeking beyond the end of a file succeeds, so a
            // file cut off here simply shows no further data.
            if (dataAfterEnd && fseeko(in, off_t(length) + 4, SEEK_CUR) == 0)
                *dataAfterEnd = !onlyPaddingFollows(in);
            failed();
            break;
        }
        // Noted before the predicate is asked, since callers may leave IDAT out and still need
        // afterImage right.
        if (type == "IDAT")
            afterImage = true;
        if (!wanted(type)) {
            if (fseeko(in, off_t(length) + 4, SEEK_CUR) != 0)
                break;
            continue;
        }
        // Read in pieces: a length the file does not hold costs no more than the file.
        PNGChunk chunk{type, {}, afterImage};
        std::uint8_t piece[65536];
        // left reaches 0 only when the whole length was read; an early end leaves chunk.data
        // shorter, which the size test below catches.
        for (std::uint32_t left = length; left > 0;) {
            const std::size_t n = std::fread(piece, 1, std::min<std::size_t>(left, sizeof piece), in);
            if (n == 0)
                break;
            chunk.data.insert(chunk.data.end(), piece, piece + n);
            left -= std::uint32_t(n);
        }
        std::uint8_t crc[4];
        if (chunk.data.size() != length || std::fread(crc, 1, 4, in) != 4) {
            failed();
            HM_LOG(UTIL_WARNING, "PNG chunk ", type, " of ", path, " is cut off; not kept");
            break;
        }
        // The CRC covers the type and the data but not the length, hence the start at head + 4.
        uLong sum = crc32(0, head + 4, 4);
        sum = crc32(sum, chunk.data.data(), uInt(chunk.data.size()));
        if (sum != bigEndian32(crc)) {
            HM_LOG(UTIL_WARNING, "PNG chunk ", type, " of ", path, " fails its CRC; not kept");
            // The stream already stands at the next chunk header, so one bad chunk does not end
            // the walk.
            continue;
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::vector<std::uint8_t> readPNGExif(const std::string& path)
{
    std::vector<PNGChunk> exif = readPNGChunks(path, [](const std::string& type) { return type == "eXIf"; });
    return exif.empty() ? std::vector<std::uint8_t>() : std::move(exif.front().data);
}

std::uint32_t pngPictureCount(const std::string& path, bool* dataAfterEnd)
{
    const std::vector<PNGChunk> chunks = readPNGChunks(
        path, [](const std::string& type) { return type == "IHDR" || type == "acTL" || type == "fcTL"; },
        dataAfterEnd);
    if (chunks.empty())
        return 0;
    std::uint32_t declared = 0;
    std::uint32_t frames = 0;
    bool defaultImageIsFrame = false;
    for (const PNGChunk& c : chunks) {
        if (c.type == "acTL" && c.data.size() >= 4)
            declared = bigEndian32(c.data.data());
        else if (c.type == "fcTL") {
            // The default image is the first frame only when the first fcTL comes before IDAT;
            // later fcTL chunks cannot change that.
            defaultImageIsFrame = defaultImageIsFrame || (frames == 0 && !c.afterImage);
            ++frames;
        }
    }
    // Either count may be damaged; the larger loses nothing.
    const std::uint64_t n = std::uint64_t(std::max(declared, frames)) + (defaultImageIsFrame ? 0 : 1);
    // A plain file gives 0 + 1 = 1. An acTL of 3 with three fcTL gives 3 when the first precedes
    // IDAT, else 4. The sum is taken in 64 bits because a damaged count of 0xFFFFFFFF plus 1 would
    // wrap to 0.
    return std::uint32_t(std::min<std::uint64_t>(std::max<std::uint64_t>(n, 1), 0xFFFFFFFFu));
}

std::vector<PNGChunk> readPNGMetadata(const std::string& path)
{
    // IHDR is fetched only for its colour type and is dropped again below.
    std::vector<PNGChunk> chunks = readPNGChunks(path, [](const std::string& type) {
        return type == "IHDR" || (type != "eXIf" && type != "IDAT" && isAncillary(type));
    });
    // The colour type says whether the reader applied the profile.
    const auto header = std::find_if(chunks.begin(), chunks.end(), [](const PNGChunk& c) { return c.type == "IHDR"; });
    const bool colours = header != chunks.end() && storesColours(*header);
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(),
                                [&](const PNGChunk& c) {
                                    return c.type == "IHDR" || !keptOverAWrite(c.type, c.data, colours);
                                }),
                 chunks.end());
    return chunks;
}

std::vector<std::uint8_t> readPNGGreyProfileAsRGB(const std::string& path)
{
    const std::vector<PNGChunk> chunks =
        readPNGChunks(path, [](const std::string& type) { return type == "IHDR" || type == "iCCP"; });
    // Exactly one IHDR followed by one iCCP is accepted; a second iCCP or the reverse order yields
    // nothing.
    if (chunks.size() != 2 || chunks[0].type != "IHDR" || chunks[1].type != "iCCP" || storesColours(chunks[0]))
        return {};
    // One byte past the limit tells a profile that the reader refused.
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    // A size that cannot be read counts as 0, which gives the 1 MiB floor.
    const std::size_t limit = pngChunkLimit(error ? 0 : bytes);
    const std::vector<std::uint8_t> profile = inflatedProfile(chunks[1].data, limit + 1);
    return profile.size() <= limit ? rgbProfileForGrey(profile) : std::vector<std::uint8_t>();
}

} // namespace hm

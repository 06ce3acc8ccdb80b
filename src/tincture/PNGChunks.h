#pragma once
// The ancillary chunks of a PNG file that describe the file rather than its pixels: what
// a PNG writer carries over from the file it replaces, and where the orientation of a
// PNG is read (its eXIf chunk).  Chunks are walked by their lengths; the image data is
// skipped, not decoded.  Plain functions; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hm {

struct PNGChunk {
    std::string type;  // four letters
    std::vector<std::uint8_t> data;
    bool afterImage = false;  // stood after the image data (IDAT)
};

// The most a chunk read from a PNG file of `fileBytes` may take, and its ICC profile
// inflated: libpng's limit in the reader, and the writer's for the profile it carries
// over, so both take or leave the same profile.  Real profiles stay below a few
// megabytes and inflate to a few times their compressed bytes, so one may take 32 times
// the file (1 MiB whatever the file) and 16 MiB at most; a small file inflating to a
// large profile is refused.
std::size_t pngChunkLimit(std::uint64_t fileBytes);

// A chunk that an editor may copy into a file of changed pixels (the fourth letter of
// its type in lower case).
inline bool isSafeToCopy(const std::string& type) { return type.size() == 4 && (type[3] & 0x20) != 0; }

// The chunks kept over a write: every ancillary chunk safe to copy into a file of
// changed pixels (its fourth letter in lower case: text, pHYs and such) but eXIf, and
// the chunks of the colour space (iCCP, sRGB, gAMA, cHRM, cICP, mDCV, cLLI), which the
// pixels are worked in.  An iCCP is kept only where the reader applied it
// (iccProfileApplies): a file that stores colours, a profile for RGB data.
bool keptOverAWrite(const std::string& type, const std::vector<std::uint8_t>& data, bool storesColours);

// The chunks of the PNG file at `path` whose type is wanted, in file order, each whole
// and with a matching CRC (others are passed over, logged).  Empty when no file exists
// there or it is not a PNG file.  Throws std::system_error when a file is there but
// cannot be read; the walk stops at IEND or where the file ends.  dataAfterEnd, when
// given, is set when bytes other than padding follow the IEND chunk.
std::vector<PNGChunk> readPNGChunks(const std::string& path, const std::function<bool(const std::string&)>& wanted,
                                    bool* dataAfterEnd = nullptr);

// The data of the file's first eXIf chunk: a TIFF structure, as an Exif segment's after
// its "Exif\0\0"; empty without one.
std::vector<std::uint8_t> readPNGExif(const std::string& path);

// The pictures of the PNG file at `path`: the frames of an animated file (acTL, fcTL),
// with its default image when that is no frame, else 1; 0 when no PNG file is there.
// dataAfterEnd, when given, is set when the file holds data after its end (IEND):
// appended to the file, and lost to a writer, which writes only the picture.  Throws as
// readPNGChunks does.
std::uint32_t pngPictureCount(const std::string& path, bool* dataAfterEnd = nullptr);

// The chunks a writer carries over from the PNG file at `path` (keptOverAWrite), its
// eXIf aside, which the writer rewrites.
std::vector<PNGChunk> readPNGMetadata(const std::string& path);

// The RGB equivalent of the grey profile of a grey PNG file at `path` (GreyProfile.h),
// which the reader applied in place of the grey one; empty for any other file.
std::vector<std::uint8_t> readPNGGreyProfileAsRGB(const std::string& path);

} // namespace hm

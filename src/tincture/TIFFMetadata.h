#pragma once
// The tags a TIFF writer carries over from the file it replaces.  A plain value; every
// field is absent or present with its value.  The orientation is carried because the
// pixels are read and written in the order the file stores them: the old file's
// orientation still says how to show them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hm {

struct TIFFMetadata {
    std::optional<std::uint16_t> orientation;            // 274, only 1 .. 8
    std::optional<std::string> make;                     // 271
    std::optional<std::string> model;                    // 272
    std::optional<std::string> software;                 // 305
    std::optional<std::string> dateTime;                 // 306
    std::optional<std::vector<std::uint8_t>> xmp;        // 700 XMLPacket
    std::optional<std::vector<std::uint8_t>> photoshop;  // 34377
    std::optional<std::vector<std::uint8_t>> iccProfile; // 34675
};

// The tags of the first image of the TIFF file at `path`; all absent when no file
// exists there or it is not a TIFF file (empty, or of another format).  Throws when a
// TIFF file is there but cannot be read: writing over it would lose what it carries.
TIFFMetadata readTIFFMetadata(const std::string& path);
// The number of images (pages) of the TIFF file at `path`; 0 when no file exists there
// or it is not a TIFF file.  Throws as readTIFFMetadata does.
std::uint32_t tiffPageCount(const std::string& path);

} // namespace hm

#pragma once
// The tags a TIFF writer carries over from the file it replaces.  A plain value; every
// field is absent or present with its value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hm {

struct TIFFMetadata {
    std::optional<std::string> make;                     // 271
    std::optional<std::string> model;                    // 272
    std::optional<std::string> software;                 // 305
    std::optional<std::string> dateTime;                 // 306
    std::optional<std::vector<std::uint8_t>> xmp;        // 700 XMLPacket
    std::optional<std::vector<std::uint8_t>> photoshop;  // 34377
    std::optional<std::vector<std::uint8_t>> iccProfile; // 34675
};

// The tags of the first image of the TIFF file at `path`; all absent when no file
// exists there.  Throws when a file exists but cannot be read as TIFF: writing over it
// would lose what it carries.
TIFFMetadata readTIFFMetadata(const std::string& path);

} // namespace hm

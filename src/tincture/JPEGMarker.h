#pragma once
// One marker segment kept from an old JPEG file: its code (0xFE for a comment, 0xE0 + n
// for APPn) and its data without the marker and length bytes.  A plain value.

#include <cstdint>
#include <vector>

namespace hm {

struct JPEGMarker {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> data;
};

} // namespace hm

#pragma once
// Pixel tag of ColorModeRGB16: three unsigned 16-bit samples, full scale 0x8000 (32768,
// not 65535).  Every 16-bit kernel keeps its results within 0 .. 32768.

#include "tincture/ColorMode.h"

#include <cstdint>

namespace hm {

struct RGB16 {
    using Sample = std::uint16_t;
    static constexpr int kMax = 0x8000;
    static constexpr ColorMode colorMode() noexcept { return ColorModeRGB16(); }
};

} // namespace hm

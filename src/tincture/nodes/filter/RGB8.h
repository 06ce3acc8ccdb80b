#pragma once
// Pixel tag of ColorModeRGB8: three unsigned 8-bit samples, full scale 255.  Kernels are
// templated on the tag (run<RGB8>) and take their sample type and limits from it.

#include "tincture/ColorMode.h"

#include <cstdint>

namespace hm {

struct RGB8 {
    using Sample = std::uint8_t;
    static constexpr int kMax = 255;
    static constexpr ColorMode colorMode() noexcept { return ColorModeRGB8(); }
};

} // namespace hm

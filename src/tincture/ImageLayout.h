#pragma once
// The layout of an image's samples: bounds, colour mode and the row stride in bytes.
// The sample of pixel (x, y) starts at the sample address + (x - x0) * bytesPerPixel +
// (y - y0) * rowStride.  A plain value.

#include "tincture/ColorMode.h"
#include "tincture/Rect.h"

#include <cstddef>

namespace hm {

struct ImageLayout {
    Rect bounds;
    ColorMode colorMode;
    std::ptrdiff_t rowStride = 0;  // 0 while there are no samples
};

} // namespace hm

#pragma once
// The per-run state of a MedianBlur: the window radius in pixels and the knob values it
// carries.  Built once by the preflight, then only read, by every tile task at once.

#include <cstdint>

namespace hm {

struct MedianBlurContext {
    std::int32_t pixelRadius = 0;  // R, 0 .. the image's smaller side
    std::int32_t threshold = 0;  // carried; does not change the median
    std::int32_t levelStep = 1;  // carried; does not change the median
    // 16-bit samples of an 8-bit picture: their 8-bit levels are ranked (see MedianBlur).
    bool rankLevels = false;
};

} // namespace hm

#pragma once
// The scaler written plainly over whole images, pixel by pixel, for comparison with
// what the engine computes tile by tile.
//
// Factors are source / destination size; the position of output column x is
// x * factor (single precision) rounded half away from zero.  Reducing (x factor above
// 1, or exactly 1 with the y factor above 1) averages the box between the positions of
// x and x + 1, truncated; otherwise the pixel at the position is copied.  A position
// past the source's end means its last pixel; a box of no pixels (the enlarged
// direction of a reduction) means the one pixel at its position.

#include "PixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hm::test {

inline int referenceRound(float v)
{
    if (v > 0) {
        const float t = v + 0.5f;
        return static_cast<int>(std::floor(t));
    }
    if (v < 0) {
        const float t = v - 0.5f;
        return static_cast<int>(std::ceil(t));
    }
    return 0;
}

inline PixelBuffer referenceScale(const PixelBuffer& src, int w, int h)
{
    PixelBuffer out(w, h);
    if (w == 0 || h == 0)
        return out;
    const float fx = static_cast<float>(static_cast<long double>(src.width) / w);
    const float fy = static_cast<float>(static_cast<long double>(src.height) / h);
    const bool reduce = (fx != 1.0f) ? fx > 1.0f : fy > 1.0f;
    for (int y = 0; y < h; ++y) {
        int y0 = std::min(referenceRound(float(y) * fy), src.height - 1);
        int y1 = reduce ? referenceRound(float(y + 1) * fy) : y0 + 1;
        y1 = std::min(std::max(y1, y0 + 1), src.height);
        for (int x = 0; x < w; ++x) {
            int x0 = std::min(referenceRound(float(x) * fx), src.width - 1);
            int x1 = reduce ? referenceRound(float(x + 1) * fx) : x0 + 1;
            x1 = std::min(std::max(x1, x0 + 1), src.width);
            std::uint64_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += src.at(sx, sy)[c];
            const std::uint64_t count = std::uint64_t(x1 - x0) * (y1 - y0);
            for (int c = 0; c < 3; ++c)
                out.at(x, y)[c] = static_cast<std::uint32_t>(sum[c] / count);
        }
    }
    return out;
}

} // namespace hm::test

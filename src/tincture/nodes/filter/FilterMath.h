#pragma once
// The small numeric rules every filter shares.  Pure functions; any thread.

#include <cmath>
#include <cstdint>

namespace hm {

// Rounds half away from zero in single precision: floor(x + 0.5) above 0, ceil(x - 0.5)
// below, 0 for 0 and NaN.  The sum is rounded to float before floor or ceil.
inline float roundHalfAway(float x) noexcept
{
    if (x > 0.0f) {
        const float up = x + 0.5f;  // a float sum: 0.49999997f + 0.5f rounds to 1
        return std::floor(up);
    }
    if (x < 0.0f) {
        const float down = x - 0.5f;
        return std::ceil(down);
    }
    return 0.0f;
}

// An 8-bit level carried to the 16-bit scale: 255 -> 32768, 128 -> 16449, 1 -> 128.
constexpr std::int32_t level8To16(std::int32_t v) noexcept { return v * 128 + (v >> 7) + (v >> 1); }

} // namespace hm

#pragma once
// The small numeric rules every filter shares.  Pure functions; any thread.
//
// Results must not depend on the optimiser: the build compiles every target without FMA
// contraction and without fast-math, so a float expression rounds where it is written.
// Kernels keep to three rules here: a float becomes an integer only through
// saturatingTrunc (NaN and out-of-range values stay defined), a product of 16-bit
// quantities is formed in 64 bits (mulShiftFloor), and a result is stored only through
// clampSample.

#include <cmath>
#include <cstdint>
#include <limits>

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

// x truncated toward zero to a 32-bit integer; NaN gives 0, values beyond the int32 range
// give its nearest end (a plain cast would be undefined there).
template <class F>
constexpr std::int32_t saturatingTrunc(F x) noexcept
{
    constexpr F kTwo31 = F(2147483648.0);  // exact in float and double
    if (!(x == x))
        return 0;
    if (x >= kTwo31)
        return std::numeric_limits<std::int32_t>::max();
    if (x <= -kTwo31)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// An 8-bit level carried to the 16-bit scale: 255 -> 32768, 128 -> 16449, 1 -> 128, with
// arithmetic shifts.  Formed in 64 bits and saturated, so any int (a knob read from a
// file) gives a defined result.
constexpr std::int32_t level8To16(std::int32_t v) noexcept
{
    const std::int64_t r = std::int64_t(v) * 128 + (v >> 7) + (v >> 1);
    return r > std::numeric_limits<std::int32_t>::max()   ? std::numeric_limits<std::int32_t>::max()
           : r < std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::min()
                                                          : static_cast<std::int32_t>(r);
}

// An 8-bit level (a colour knob's value) on the sample scale of the pixel tag Px:
// unchanged for 8-bit samples, level8To16 of it for 16-bit ones.
template <class Px>
constexpr std::int32_t levelForSample(std::int32_t v) noexcept
{
    return Px::kMax == 255 ? v : level8To16(v);
}

// The 8-bit division by 255: (x + (x >> 8) + 1) >> 8 with arithmetic shifts.  Equals
// floor(x / 255) for 0 <= x < 65535 (every product of two samples, 255 * 255 giving 255);
// the 8-bit formulas are defined by it exactly, negative x included.  Valid for
// |x| < 2^30.
constexpr std::int32_t div255(std::int32_t x) noexcept { return (x + (x >> 8) + 1) >> 8; }

// floor(a * b / 2^shift), the product in 64 bits (a fading step: shift 16).  Exact for
// |a * b| < 2^63.
constexpr std::int64_t mulShiftFloor(std::int64_t a, std::int64_t b, int shift) noexcept { return (a * b) >> shift; }

// a / b rounded toward minus infinity; b != 0.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// v limited to 0 .. Px::kMax, as the sample type of the pixel tag Px.
template <class Px>
constexpr typename Px::Sample clampSample(std::int64_t v) noexcept
{
    return static_cast<typename Px::Sample>(v <= 0 ? 0 : v >= Px::kMax ? Px::kMax : v);
}

} // namespace hm

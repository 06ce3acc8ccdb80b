#pragma once
// Per-pixel colour functions shared by the filters: the HSL step, a tolerant equality,
// the byte clamp and the conversions between RGB pixels and the two cylindrical models
// HSL and HCY.  The pixel functions are templates over the pixel tag (RGB8: full scale
// 255, samples scaled by / 255; RGB16: full scale 0x8000, scaled by * 2^-15) and read a
// pixel from three samples in the order R, G, B.  Rounding is roundHalfAway (FilterMath).
//
// Every intermediate is a single-precision float, rounded where it is stored; the
// tolerance is 1/255 at both depths.  Any float that becomes a sample goes through
// saturatingTrunc and clampSample, so NaN or out-of-range inputs still give samples in
// range.  Pure functions; any thread, no allocation.

#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/Hcy.h"
#include "tincture/nodes/filter/Hsl.h"
#include "tincture/nodes/filter/RGB16.h"
#include "tincture/nodes/filter/RGB8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace hm {

// One pixel's three samples R, G, B.
template <class Px>
using Pixel = std::array<typename Px::Sample, 3>;

namespace colormath {
constexpr float kTolerance = 1.0f / 255.0f;
static_assert(std::bit_cast<std::uint32_t>(kTolerance) == 0x3B808081u);
constexpr float kOneThird = 1.0f / 3.0f;   // 0.33333334
constexpr float kTwoThirds = 2.0f / 3.0f;  // 0.6666667
constexpr float kLumaR = 0.30f;
constexpr float kLumaG = 0.59f;
constexpr float kLumaB = 0.11f;

// The gap under which two channels count as one and a pixel as grey: less than one 8-bit
// level at either depth.  At 16 bits neighbouring levels lie 128 or 129 samples apart, so
// 1/255 (128.5 samples) would take every other one-level gap of an 8-bit picture for none.
template <int kMax>
constexpr float kGapTolerance = kMax == 255 ? kTolerance : 0x1p-8f;
} // namespace colormath

// v limited to 0 .. 255.
constexpr std::uint8_t clampSample8(int v) noexcept { return clampSample<RGB8>(v); }

// True when a and b differ by less than 1/255.
inline bool nearlyEqual(float a, float b, float tolerance = colormath::kTolerance) noexcept
{
    const float diff = a - b;
    return std::fabs(diff) < tolerance;
}

// A sample scaled to 0 .. 1.
template <class Px>
inline float unitSample(std::int64_t s) noexcept
{
    if constexpr (std::is_same_v<Px, RGB8>)
        return static_cast<float>(s) / 255.0f;
    else
        return static_cast<float>(s) * 0x1p-15f;
}

// The channel value of the HSL construction for hue t (a fraction of a turn, brought into
// 0 .. 1 by adding or subtracting one turn once).
inline float hueToRgb(float p, float q, float t) noexcept
{
    if (t < 0.0f)
        t = t + 1.0f;
    if (t > 1.0f)
        t = t - 1.0f;
    if (6.0f * t < 1.0f)
        return p + (q - p) * 6.0f * t;
    if (2.0f * t < 1.0f)
        return q;
    if (3.0f * t < 2.0f)
        return p + (q - p) * (colormath::kTwoThirds - t) * 6.0f;
    return p;
}

namespace colormath {

// A pixel's unit-scaled samples with their largest and smallest.
struct UnitRgb {
    float r, g, b, max, min;
};

template <class Px>
inline UnitRgb unitRgb(const typename Px::Sample* p) noexcept
{
    const float r = unitSample<Px>(p[0]);
    const float g = unitSample<Px>(p[1]);
    const float b = unitSample<Px>(p[2]);
    return {r, g, b, std::max({r, g, b}), std::min({r, g, b})};
}

// The hue shared by HSL and HCY, d = max - min.  The channels are tried in the order R, G,
// B, so when two lie within the tolerance of the maximum the earlier one decides.
template <class Px>
inline float hueOf(const UnitRgb& c, float d) noexcept
{
    constexpr float tolerance = kGapTolerance<Px::kMax>;
    float h;
    if (nearlyEqual(c.r, c.max, tolerance)) {
        h = (c.g - c.b) / d;
        if (h < 0.0f)
            h = h + 6.0f;
        if (h > 6.0f)
            h = h - 6.0f;
    } else if (nearlyEqual(c.g, c.max, tolerance)) {
        h = (c.b - c.r) / d + 2.0f;
    } else if (nearlyEqual(c.b, c.max, tolerance)) {
        h = (c.r - c.g) / d + 4.0f;
    } else {
        h = 0.0f;
    }
    return h / 6.0f;
}

// v (0 .. 1) as a sample: rounded half away from zero, truncated, clamped.
template <class Px>
inline typename Px::Sample roundedSample(float v) noexcept
{
    const float scaled = v * static_cast<float>(Px::kMax);
    return clampSample<Px>(saturatingTrunc(roundHalfAway(scaled)));
}

} // namespace colormath

template <class Px>
inline Hsl rgbToHsl(const typename Px::Sample* p) noexcept
{
    const colormath::UnitRgb c = colormath::unitRgb<Px>(p);
    const float sum = c.max + c.min;
    const float l = sum * 0.5f;
    const float d = c.max - c.min;
    if (std::fabs(d) < colormath::kGapTolerance<Px::kMax>)
        return {0.0f, 0.0f, l};
    float s = 0.0f;
    if (l <= 0.5f)
        s = d / sum;
    else if (l < 1.0f)
        s = d / (2.0f - sum);
    return {colormath::hueOf<Px>(c, d), s, l};
}

template <class Px>
inline Hcy rgbToHcy(const typename Px::Sample* p) noexcept
{
    using namespace colormath;
    const UnitRgb u = unitRgb<Px>(p);
    const float c = u.max - u.min;
    const float y = kLumaR * u.r + kLumaG * u.g + kLumaB * u.b;
    if (std::fabs(c) < kGapTolerance<Px::kMax>)
        return {0.0f, c, y};  // no hue, but the small chroma as computed
    return {hueOf<Px>(u, c), c, y};
}

// Rounds each channel half away from zero.  A saturation below the tolerance gives the
// grey round(l * F).
template <class Px>
inline Pixel<Px> hslToRgb(const Hsl& hsl) noexcept
{
    using colormath::roundedSample;
    const float h = hsl.h, s = hsl.s, l = hsl.l;
    if (std::fabs(s) < colormath::kTolerance) {
        const typename Px::Sample v = roundedSample<Px>(l);
        return {v, v, v};
    }
    const float q = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    const float hr = h + colormath::kOneThird;
    const float hb = h - colormath::kOneThird;
    return {roundedSample<Px>(hueToRgb(p, q, hr)), roundedSample<Px>(hueToRgb(p, q, h)),
            roundedSample<Px>(hueToRgb(p, q, hb))};
}

// Truncates each channel (unlike hslToRgb).  A luma below what the chroma allows scales
// the chroma down, so no channel goes negative.
template <class Px>
inline Pixel<Px> hcyToRgb(const Hcy& hcy) noexcept
{
    using namespace colormath;
    const float hue = 6.0f * hcy.h;
    float k = hue;
    while (k >= 2.0f && k < 8.0f)  // at most three steps for a hue in range
        k = k - 2.0f;
    if (k >= 2.0f)  // a hue far out of range: the same remainder, without the long loop
        k = std::fmod(k, 2.0f);
    const float kk = 1.0f - std::fabs(k - 1.0f);

    // The components for chroma c by the sextant of the hue; a hue of 1 or more stays in
    // the last sextant, a negative (or NaN) one gives black.
    const auto components = [hue, kk](float c) -> std::array<float, 3> {
        const float x = c * kk;
        if (hue >= 5.0f)
            return {c, 0.0f, x};
        if (hue >= 4.0f)
            return {x, 0.0f, c};
        if (hue >= 3.0f)
            return {0.0f, x, c};
        if (hue >= 2.0f)
            return {0.0f, c, x};
        if (hue >= 1.0f)
            return {x, c, 0.0f};
        if (hue >= 0.0f)
            return {c, x, 0.0f};
        return {0.0f, 0.0f, 0.0f};
    };
    const auto lumaOf = [](const std::array<float, 3>& v) { return kLumaR * v[0] + kLumaG * v[1] + kLumaB * v[2]; };

    std::array<float, 3> rgb = components(hcy.c);
    const float l1 = lumaOf(rgb);
    float m = hcy.y - l1;
    if (m < 0.0f) {
        const float ratio = l1 / hcy.c;
        rgb = components(hcy.y / ratio);
        m = hcy.y - lumaOf(rgb);
    }
    Pixel<Px> out;
    for (int i = 0; i < 3; ++i) {
        const float v = m + rgb[i];
        const float scaled = v * static_cast<float>(Px::kMax);
        out[i] = clampSample<Px>(v > 1.0f ? Px::kMax : v < 0.0f ? 0 : saturatingTrunc(scaled));
    }
    return out;
}

} // namespace hm

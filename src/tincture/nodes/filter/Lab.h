#pragma once
// A colour in CIE 1976 L*a*b* (D65), single precision, and its conversion from linear
// sRGB intensities (0 .. 1).  Every intermediate is rounded to single precision where it
// is stored.  Pure functions; any thread.

#include <bit>
#include <cmath>
#include <cstdint>

namespace hm {

struct Lab {
    float l = 0.0f;
    float a = 0.0f;
    float b = 0.0f;

    // The CIE lightness function: the cube root above 0.008856, linear below.
    static float phi(float t) noexcept
    {
        return t > 0.008856f ? std::pow(t, 0.33333334f) : (903.3f * t + 16.0f) / 116.0f;
    }

    // t^0.33333334 exactly, rounded once to single precision, for 0.008856 < t <= 1.0001
    // (other finite t give some finite value).  Plain arithmetic, so a loop of it vectorises;
    // powf is a call, and differs from the exact power by an ulp in 0.066 % of inputs.
    // The cube root comes by two Halley steps from a guess a few per cent off, the first in
    // single precision, the second in double; then times t^c = 1 + c ln t for the
    // exponent's excess c over 1/3 (c ln t is below 5e-8, so ln t wants only 1e-6).
    static float cubeRoot(float t) noexcept
    {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(t);
        const float guess = std::bit_cast<float>(bits / 3u + 709921077u);
        const float guessCube = guess * guess * guess;
        const double y0 = guess * (guessCube + 2.0f * t) / (2.0f * guessCube + t);
        const double cube = y0 * y0 * y0;
        const double wide = t;
        const double y = y0 * (cube + 2.0 * wide) / (2.0 * cube + wide);
        // ln t = e ln 2 + ln m, m in [0.707, 1.414), ln m = 2 atanh((m - 1) / (m + 1)).
        const float mantissa = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
        const bool high = mantissa > 1.41421356f;
        const float m = high ? mantissa * 0.5f : mantissa;
        const std::int32_t e = std::int32_t((bits >> 23) & 255u) - (high ? 126 : 127);
        const float s = (m - 1.0f) / (m + 1.0f);
        const float s2 = s * s;
        const float lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (0.2f + s2 * (1.0f / 7.0f))));
        const double ln = double(e) * 0.6931471805599453 + double(lnM);
        constexpr double kExcess = double(0.33333334f) - 1.0 / 3.0;
        return float(y + y * (kExcess * ln));
    }

    // phi through cubeRoot: within an ulp of phi, and the same in lanes as alone.
    static float phiExact(float t) noexcept { return t > 0.008856f ? cubeRoot(t) : (903.3f * t + 16.0f) / 116.0f; }

    // Through phiExact, so a kernel in vector lanes and a single colour (a reference)
    // agree bit for bit.
    static Lab fromLinear(float r, float g, float b) noexcept
    {
        const float x = 0.4124564f * r + 0.3575761f * g + 0.1804375f * b;
        const float y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
        const float z = 0.0193339f * r + 0.119192f * g + 0.9503041f * b;
        const float fx = phiExact(x / 0.95047f);
        const float fy = phiExact(y);
        const float fz = phiExact(z / 1.08883f);
        return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
    }
};

} // namespace hm

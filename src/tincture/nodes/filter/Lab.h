#pragma once
// A colour in CIE 1976 L*a*b* (D65), single precision, and its conversion from linear
// sRGB intensities (0 .. 1).  Every intermediate is rounded to single precision where it
// is stored.  Pure functions; any thread.

#include <cmath>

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

    static Lab fromLinear(float r, float g, float b) noexcept
    {
        const float x = 0.4124564f * r + 0.3575761f * g + 0.1804375f * b;
        const float y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
        const float z = 0.0193339f * r + 0.119192f * g + 0.9503041f * b;
        const float fx = phi(x / 0.95047f);
        const float fy = phi(y);
        const float fz = phi(z / 1.08883f);
        return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
    }
};

} // namespace hm

#pragma once
// The blend mode formulas: one small functor per formula, each a template over the pixel
// tag, turning a base pixel b and a top pixel t into the blended pixel B.  The row
// kernels (BlendKernels) instantiate them once per mode and pixel kind.
//
// A functor names its mode (kMode) and supplies either
//     template <class Px> static Int<Px> sample(Int<Px> b, Int<Px> t)
// for a mode that works sample by sample (the same formula for R, G and B), or
//     template <class Px> static Pixel<Px> pixel(const Sample* b, const Sample* t)
// for one that combines whole pixels through the colour maths.  A sample formula's
// result is limited to 0 .. F when it is stored (blendPixel), which is the clamp or
// minimum that the formulas end in.
//
// Most sample formulas also supply the 8-bit formula in 16-bit arithmetic,
//     static std::int16_t sample8(std::uint16_t b, std::uint16_t t)
// equal to sample<RGB8>(b, t) once limited to 0 .. 255, for every pair of levels: it
// fits vector lanes of 16 bits (eight samples per SSE2 operation).  The formulas that
// divide or take a root divide in float lanes, exactly (lane::quotient), or take a float
// root of an integer.  The kernels' source is built without errno (so sqrt vectorizes)
// and without trapping maths (so both sides of a select around a division may be
// evaluated); neither changes a result.
//
// Arithmetic: 8-bit formulas in 32 bits with div255 as the division by 255; 16-bit ones
// in 64 bits (so out-of-range samples stay defined) with exact divisions by 32768.
// Shifts are arithmetic; / truncates toward zero; floorDiv rounds toward minus infinity.
// Pure functions; any thread.

#include "tincture/nodes/filter/BlendMode.h"
#include "tincture/nodes/filter/ColorMath.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/RGB16.h"
#include "tincture/nodes/filter/RGB8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace hm {

// What the formulas of a pixel kind compute with: the integer type, full scale F, half
// scale H (the thresholds) and the division of a product by F.
template <class Px>
struct BlendDepth;

template <>
struct BlendDepth<RGB8> {
    using Int = std::int32_t;
    static constexpr Int F = 255;
    static constexpr Int H = 128;
    static constexpr Int scaleDown(Int x) noexcept { return div255(x); }
    // The soft-light step rounds toward minus infinity in 8 bits.
    static constexpr Int softStep(Int x) noexcept { return div255(x); }
};

template <>
struct BlendDepth<RGB16> {
    using Int = std::int64_t;
    static constexpr Int F = 0x8000;
    static constexpr Int H = 0x4000;
    static constexpr Int scaleDown(Int x) noexcept { return x >> 15; }
    // ... and toward zero in 16 bits.
    static constexpr Int softStep(Int x) noexcept { return x / 32768; }
};

namespace blend {

// Lane arithmetic for the 8-bit formulas' sample8 forms, in 16-bit integers and 32-bit
// floats.  Comparisons and minima go through int16 (SSE2 has them signed only).
namespace lane {
// div255 in 16 bits, for 0 <= x <= 65279 (every product of two 8-bit levels).
constexpr std::uint16_t div255(std::uint16_t x) noexcept { return std::uint16_t(std::uint16_t(x + (x >> 8) + 1) >> 8); }
// div255 of a signed x with |x| <= 32512: the same sums stay in 16 bits.
constexpr std::int16_t signedDiv255(std::int16_t x) noexcept { return std::int16_t((x + (x >> 8) + 1) >> 8); }
// trunc(n / d) capped at 255, for an integer 0 <= n < 2^24 and 1 <= d <= 510, in float:
// where the quotient is below 256 the correctly rounded float one truncates to it (a
// non-integer quotient lies at least 1/510 below the next integer, more than half a
// float step there), and where it is 256 or more the float one is too.
inline std::int16_t quotient(float n, int d) noexcept { return std::int16_t(std::min(n / float(d), 255.0f)); }
} // namespace lane

template <class Px>
using Int = typename BlendDepth<Px>::Int;
template <class Px>
using Sample = typename Px::Sample;

struct Normal {
    static constexpr BlendMode kMode = BlendMode::NORMAL;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px>, Int<Px> t) noexcept
    {
        return t;
    }
    static constexpr std::int16_t sample8(std::uint16_t, std::uint16_t t) noexcept { return t; }
};

// The top's hue and chroma at the base's luma.
struct Color {
    static constexpr BlendMode kMode = BlendMode::COLOR;
    template <class Px>
    static Pixel<Px> pixel(const Sample<Px>* b, const Sample<Px>* t) noexcept
    {
        const Hcy top = rgbToHcy<Px>(t);
        return hcyToRgb<Px>({top.h, top.c, rgbToHcy<Px>(b).y});
    }
};

struct ColorBurn {
    static constexpr BlendMode kMode = BlendMode::COLOR_BURN;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        constexpr Int<Px> F = BlendDepth<Px>::F;
        return t == 0 ? 0 : F + (b - F) * F / t;
    }
    static std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        const std::int16_t burnt = std::int16_t(255 - lane::quotient(float(255 - b) * 255.0f, std::max<int>(t, 1)));
        return t == 0 ? 0 : burnt;
    }
};

struct ColorDodge {
    static constexpr BlendMode kMode = BlendMode::COLOR_DODGE;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        constexpr Int<Px> F = BlendDepth<Px>::F;
        return t == F ? F : Int<Px>(floorDiv(std::int64_t(b) * F, std::int64_t(F - t)));
    }
    static std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        const std::int16_t dodged = lane::quotient(float(b) * 255.0f, std::max(255 - t, 1));
        return t == 255 ? 255 : dodged;
    }
};

struct Darken {
    static constexpr BlendMode kMode = BlendMode::DARKEN;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        return std::min(b, t);
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return std::min(std::int16_t(b), std::int16_t(t));
    }
};

// b + t - 2bt / F.  In 8 bits twice the division by 255, on purpose, not the plain
// form's division by 128: that leaves 255 with 255 at 2 instead of black and strays 3
// levels from the 16-bit result, so the two depths would not give the same look.
struct Exclusion {
    static constexpr BlendMode kMode = BlendMode::EXCLUSION;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        if constexpr (std::is_same_v<Px, RGB8>)
            return b + t - 2 * div255(b * t);
        else
            return b + t - ((b * t) >> 14);  // 2bt / 32768
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return std::int16_t(b + t - 2 * lane::div255(std::uint16_t(b * t)));
    }
};

// Multiply below the half-scale top, screen from it up.
struct HardLight {
    static constexpr BlendMode kMode = BlendMode::HARD_LIGHT;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        using D = BlendDepth<Px>;
        return t < D::H ? D::scaleDown(2 * b * t) : D::F - D::scaleDown(2 * (D::F - b) * (D::F - t));
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        // Both sides in 16 bits (the unused one may wrap), then one select.
        const std::uint16_t dark = lane::div255(std::uint16_t(2 * b * t));
        const std::uint16_t light = std::uint16_t(255 - lane::div255(std::uint16_t(2 * (255 - b) * (255 - t))));
        return std::int16_t(std::int16_t(t) < 128 ? dark : light);
    }
};

// The top's hue with the base's saturation and lightness.
struct Hue {
    static constexpr BlendMode kMode = BlendMode::HUE;
    template <class Px>
    static Pixel<Px> pixel(const Sample<Px>* b, const Sample<Px>* t) noexcept
    {
        const Hsl base = rgbToHsl<Px>(b);
        return hslToRgb<Px>({rgbToHsl<Px>(t).h, base.s, base.l});
    }
};

struct Lighten {
    static constexpr BlendMode kMode = BlendMode::LIGHTEN;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        return std::max(b, t);
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return std::max(std::int16_t(b), std::int16_t(t));
    }
};

// Named, but without a formula: it has no kernel.
struct Lightness {
    static constexpr BlendMode kMode = BlendMode::LIGHTNESS;
};

struct LinearBurn {
    static constexpr BlendMode kMode = BlendMode::LINEAR_BURN;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        return b + t - BlendDepth<Px>::F;
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return std::int16_t(b + t - 255);
    }
};

struct LinearLight {
    static constexpr BlendMode kMode = BlendMode::LINEAR_LIGHT;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        return b + 2 * t - BlendDepth<Px>::F;
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return std::int16_t(b + 2 * t - 255);
    }
};

// The base's hue and chroma at the top's luma: colour with the pixels swapped.
struct Luminosity {
    static constexpr BlendMode kMode = BlendMode::LUMINOSITY;
    template <class Px>
    static Pixel<Px> pixel(const Sample<Px>* b, const Sample<Px>* t) noexcept
    {
        return Color::pixel<Px>(t, b);
    }
};

struct Multiply {
    static constexpr BlendMode kMode = BlendMode::MULTIPLY;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        return BlendDepth<Px>::scaleDown(b * t);
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return std::int16_t(lane::div255(std::uint16_t(b * t)));
    }
};

// Hard light with base and top swapped: the threshold looks at the base.
struct Overlay {
    static constexpr BlendMode kMode = BlendMode::OVERLAY;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        return HardLight::sample<Px>(t, b);
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return HardLight::sample8(t, b);
    }
};

struct PinLight {
    static constexpr BlendMode kMode = BlendMode::PIN_LIGHT;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        using D = BlendDepth<Px>;
        return t <= D::H ? std::min(b, 2 * t) : std::max(b, 2 * t - D::F);
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        const std::int16_t twice = std::int16_t(2 * t);
        const std::int16_t low = std::min(std::int16_t(b), twice);
        const std::int16_t high = std::max(std::int16_t(b), std::int16_t(twice - 255));
        return std::int16_t(t) <= 128 ? low : high;
    }
};

// The base's hue and lightness with the top's saturation.
struct Saturation {
    static constexpr BlendMode kMode = BlendMode::SATURATION;
    template <class Px>
    static Pixel<Px> pixel(const Sample<Px>* b, const Sample<Px>* t) noexcept
    {
        const Hsl base = rgbToHsl<Px>(b);
        return hslToRgb<Px>({base.h, rgbToHsl<Px>(t).s, base.l});
    }
};

struct Screen {
    static constexpr BlendMode kMode = BlendMode::SCREEN;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        using D = BlendDepth<Px>;
        return D::F - D::scaleDown((D::F - b) * (D::F - t));
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return std::int16_t(255 - lane::div255(std::uint16_t((255 - b) * (255 - t))));
    }
};

// The base moved by a depth term g, weighted by how far the top lies from half scale.
// g darkens (b - b^2/F) under a dark top; under a light one it is sqrt(b) in float,
// truncated, minus b.
struct SoftLight {
    static constexpr BlendMode kMode = BlendMode::SOFT_LIGHT;
    template <class Px>
    static Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        using D = BlendDepth<Px>;
        Int<Px> g;
        if (t < D::H) {
            g = b - D::scaleDown(b * b);
        } else {
            const float root = std::sqrt(unitSample<Px>(b));
            const float scaled = static_cast<float>(D::F) * root;
            g = saturatingTrunc(scaled) - b;
        }
        return b + D::softStep(g * (2 * t - D::F));
    }
    // g lies in 0 .. 64, so the step's product fits 16 bits.
    static std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        const std::int16_t dark = std::int16_t(b - lane::div255(std::uint16_t(b * b)));
        // 255 * sqrt(b / 255) truncated is floor(sqrt(255 b)) for every level (255 b is a
        // square only at 0 and 255, where both are exact), and the correctly rounded
        // float root of an integer below 2^24 truncates to its integer root.
        const std::int16_t light = std::int16_t(std::int16_t(std::sqrt(float(255 * b))) - b);
        const std::int16_t g = std::int16_t(t) < 128 ? dark : light;
        return std::int16_t(b + lane::signedDiv255(std::int16_t(g * (2 * t - 255))));
    }
};

struct Subtract {
    static constexpr BlendMode kMode = BlendMode::SUBTRACT;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        return b - t;
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept { return std::int16_t(b - t); }
};

struct Difference {
    static constexpr BlendMode kMode = BlendMode::HMDIFFERENCE;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        return b > t ? b - t : t - b;
    }
    static constexpr std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        return std::int16_t(std::max(std::int16_t(b), std::int16_t(t)) - std::min(std::int16_t(b), std::int16_t(t)));
    }
};

// Burn with the doubled top up to a half-scale base, dodge with the doubled inverse top
// above it; a top of 0 or F short-cuts to 0 or F.  The half is the real one (2b <= F) at
// both depths, on purpose, not the plain form's 8-bit b <= 128: the base 128 lies above
// the half and dodges as its 16-bit level does, where the plain form would burn it.
struct VividLight {
    static constexpr BlendMode kMode = BlendMode::VIVID_LIGHT;
    template <class Px>
    static constexpr Int<Px> sample(Int<Px> b, Int<Px> t) noexcept
    {
        using D = BlendDepth<Px>;
        if (t == D::F)
            return D::F;
        if (t == 0)
            return 0;
        if (2 * b <= D::F)
            return D::F + (b - D::F) * D::F / (2 * t);
        return Int<Px>(floorDiv(std::int64_t(b) * D::F, 2 * (std::int64_t(D::F) - t)));
    }
    // One division: the burn's dividend and divisor or the dodge's, picked by bit masks
    // (255 - x is x ^ 255 for a level x, and the burn is 255 - q).
    static std::int16_t sample8(std::uint16_t b, std::uint16_t t) noexcept
    {
        const int burn = ((b >> 7) - 1) & 255;  // 255 up to 127, else 0
        const std::int16_t q = lane::quotient(float(b ^ burn) * 255.0f, std::max(2 * (t ^ burn ^ 255), 1));
        const std::int16_t vivid = std::int16_t(q ^ burn);
        return t == 255 ? 255 : t == 0 ? 0 : vivid;
    }
};

// Every formula, in mode order (the position is the mode number).
template <class... F>
struct FormulaList {};
using AllFormulas = FormulaList<Normal, Color, ColorBurn, ColorDodge, Darken, Exclusion, HardLight, Hue, Lighten,
                                Lightness, LinearBurn, LinearLight, Luminosity, Multiply, Overlay, PinLight,
                                Saturation, Screen, SoftLight, Subtract, Difference, VividLight>;

// True for a formula that has a kernel (every one but Lightness).
template <class F, class Px>
constexpr bool kHasFormula = requires(Int<Px> v) { F::template sample<Px>(v, v); } ||
                             requires(const Sample<Px>* p) { F::template pixel<Px>(p, p); };

// The blended pixel B of formula F, every sample in 0 .. F.
template <class F, class Px>
inline Pixel<Px> blendPixel(const Sample<Px>* b, const Sample<Px>* t) noexcept
{
    if constexpr (requires { F::template pixel<Px>(b, t); }) {
        return F::template pixel<Px>(b, t);
    } else {
        Pixel<Px> out;
        for (int c = 0; c < 3; ++c)
            out[c] = clampSample<Px>(F::template sample<Px>(b[c], t[c]));
        return out;
    }
}

} // namespace blend
} // namespace hm

#pragma once
// The Blend filter's row kernels: one template over the formula, the pixel kind and the
// mask kind, instantiated once per combination and picked once per tile from a table, so
// no pixel loop branches on the mode, the pixel kind or the mask kind.
//
// A kernel blends `count` pixels of one row: base, top and out point at the row's first
// pixel (three samples each) in their tiles.  Per pixel it forms the blended pixel B of
// the mode (BlendFormulas), then moves the base toward it:
//     out_c = clamp(b_c + floor((B_c - b_c) * w / 65536))
// with w the strength factor (unmasked) or the mask weight times the strength factor
// (masked), the product in 64 bits.  The unmasked factor is strength * 65536, so strength
// 1 gives B exactly; the masked factor is strength * 256 with a weight of at most 255, so
// a full mask at strength 1 goes 255/256 of the way.  out may be the base or the top row
// itself (each pixel is read whole before it is written), but no other overlap is allowed.
//
// Masks (the mask row points at the mask pixel under out's first pixel): the weight comes
// from the first sample of an RGB8 mask (s), an RGB16 mask ((s >> 7) - (s >> 15)) or a
// Mask-mode mask (signed, s >> 3); 0 .. 255 for samples in range.
//
// Threads: the kernels and tables are pure; any worker, many at once.

#include "tincture/ColorMode.h"
#include "tincture/nodes/filter/BlendFormulas.h"
#include "tincture/nodes/filter/BlendMode.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/RGB16.h"
#include "tincture/nodes/filter/RGB8.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace hm {

template <class Px>
using BlendRowKernel = void (*)(const typename Px::Sample* base, const typename Px::Sample* top,
                                typename Px::Sample* out, int count, std::int32_t strengthFactor);

template <class Px>
using MaskedBlendRowKernel = void (*)(const typename Px::Sample* base, const typename Px::Sample* top,
                                      const void* mask, typename Px::Sample* out, int count,
                                      std::int32_t strengthFactor);

// The unmasked strength factor, once per tile: trunc(strength * 65536), saturated, NaN 0.
constexpr std::int32_t blendStrengthFactor(double strength) noexcept { return saturatingTrunc(strength * 65536.0); }

// The masked strength factor, once per tile: trunc(strength * 256), saturated, NaN 0
// (0.999 gives 255, -0.25 gives -64).
constexpr std::int32_t maskedBlendStrengthFactor(double strength) noexcept
{
    return saturatingTrunc(strength * 256.0);
}

// The kernel of a mode, or null for LIGHTNESS and for numbers outside the enumeration.
// Instances exist for RGB8 and RGB16.
template <class Px>
BlendRowKernel<Px> blendRowKernel(BlendMode mode) noexcept;

// The masked kernel of a mode for a mask tile of colour mode maskColorMode
// (ColorMode::RGB8, RGB16 or Mask); null for LIGHTNESS, for numbers outside the
// enumeration and for any other mask colour mode.
template <class Px>
MaskedBlendRowKernel<Px> maskedBlendRowKernel(BlendMode mode, std::int32_t maskColorMode) noexcept;

namespace blend {

// The weight of one pixel: the strength factor alone (unmasked) or a mask sample's weight
// times it.  kStep is the mask's samples per pixel.
struct FullWeight {
    using Sample = std::uint8_t;
    static constexpr int kStep = 0;
    static constexpr std::int64_t weight(const Sample*, std::int32_t factor) noexcept { return factor; }
};
struct WeightOfRGB8 {
    using Sample = std::uint8_t;
    static constexpr int kStep = 3;
    static constexpr std::int64_t weight(const Sample* m, std::int32_t factor) noexcept
    {
        return std::int64_t(m[0]) * factor;
    }
};
struct WeightOfRGB16 {
    using Sample = std::uint16_t;
    static constexpr int kStep = 3;
    static constexpr std::int64_t weight(const Sample* m, std::int32_t factor) noexcept
    {
        return std::int64_t((m[0] >> 7) - (m[0] >> 15)) * factor;
    }
};
struct WeightOfMask {
    using Sample = std::int16_t;
    static constexpr int kStep = 1;
    static constexpr std::int64_t weight(const Sample* m, std::int32_t factor) noexcept
    {
        return std::int64_t(m[0] >> 3) * factor;
    }
};

// The masked row kernel of formula F over pixel kind Px with mask weight W.
template <class F, class Px, class W>
void maskedBlendRow(const typename Px::Sample* base, const typename Px::Sample* top, const void* mask,
                    typename Px::Sample* out, int count, std::int32_t strengthFactor) noexcept
{
    const auto* m = static_cast<const typename W::Sample*>(mask);
    for (int i = 0; i < count; ++i) {
        const Pixel<Px> blended = blendPixel<F, Px>(base, top);
        const std::int64_t w = W::weight(m, strengthFactor);
        for (int c = 0; c < 3; ++c)
            out[c] = clampSample<Px>(base[c] + mulShiftFloor(blended[c] - base[c], w, 16));
        base += 3;
        top += 3;
        out += 3;
        m += W::kStep;
    }
}

// The 8-bit formulas that divide or take a square root per sample: cheaper looked up in a
// table of every (base, top) pair than computed.
template <class F>
constexpr bool kTabulated8 = std::is_same_v<F, ColorBurn> || std::is_same_v<F, ColorDodge> ||
                             std::is_same_v<F, SoftLight> || std::is_same_v<F, VividLight>;

// B of formula F for every 8-bit base and top, at [base * 256 + top]; built on first use.
template <class F>
const std::uint8_t* blendTable8() noexcept
{
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(256 * 256);
        for (int b = 0; b < 256; ++b)
            for (int x = 0; x < 256; ++x)
                t[std::size_t(b) * 256 + x] = clampSample<RGB8>(F::template sample<RGB8>(b, x));
        return t;
    }();
    return table.data();
}

// The samples of a row one after another, for the sample formulas: a flat loop the
// compiler can vectorize.  I is the type of the product (B - b) * w, which must hold it.
template <class F, class Px, class I>
void blendSamples(const typename Px::Sample* base, const typename Px::Sample* top, typename Px::Sample* out, int n,
                  std::int32_t w) noexcept
{
    if constexpr (std::is_same_v<Px, RGB8> && kTabulated8<F>) {
        const std::uint8_t* table = blendTable8<F>();
        for (int i = 0; i < n; ++i) {
            const I b = base[i];
            const I blended = table[std::size_t(base[i]) * 256 + top[i]];
            out[i] = clampSample<Px>(b + (((blended - b) * w) >> 16));
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const I b = base[i];
            const I blended = clampSample<Px>(F::template sample<Px>(base[i], top[i]));
            out[i] = clampSample<Px>(b + (((blended - b) * w) >> 16));
        }
    }
}

// The unmasked row kernel of formula F over pixel kind Px.  Sample formulas at 8 bits
// take 32-bit products while the factor keeps them below 2^31 (any strength up to 8);
// beyond it, and at 16 bits, 64-bit ones.
template <class F, class Px>
void blendRow(const typename Px::Sample* base, const typename Px::Sample* top, typename Px::Sample* out, int count,
              std::int32_t strengthFactor) noexcept
{
    if constexpr (requires(const typename Px::Sample* p) { F::template pixel<Px>(p, p); }) {
        maskedBlendRow<F, Px, FullWeight>(base, top, nullptr, out, count, strengthFactor);
    } else {
        constexpr std::int32_t kNarrow = std::int32_t(1) << 19;
        if (std::is_same_v<Px, RGB8> && strengthFactor <= kNarrow && strengthFactor >= -kNarrow)
            blendSamples<F, Px, std::int32_t>(base, top, out, count * 3, strengthFactor);
        else
            blendSamples<F, Px, std::int64_t>(base, top, out, count * 3, strengthFactor);
    }
}

} // namespace blend

} // namespace hm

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
// (masked), exactly (in 64 bits, or in vector lanes for 8-bit sample formulas with the
// same results).  The unmasked factor is strength * 65536, so strength 1 gives B
// exactly; the masked factor is strength * 256 with a weight of at most 255, so a full
// mask at strength 1 goes 255/256 of the way.  out may be the base or the top row
// itself (each pixel is read whole before it is written), but no other overlap is allowed.
//
// Unmasked 16-bit rows give, where base and top hold 8-bit levels exactly, a sample of
// the level the 8-bit kernel gives (keptLevel), so that an 8-bit picture in a look, which
// runs on 16-bit samples, is blended as the 8-bit formulas say.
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
#include "tincture/nodes/filter/TargetClones.h"
#include "tincture/nodes/filter/levelsOf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// The masked row kernel of formula F over pixel kind Px with mask weight W, pixel by
// pixel in 64 bits: any kind, formula, factor and mask sample.
// 16 bits, unmasked: where base and top hold 8-bit levels exactly (an 8-bit picture
// carried up, as every look's samples start), the result moves to the nearest sample of
// the level that the 8-bit formula and fading give.  An 8-bit look so gets the 8-bit
// formulas' levels, which rounding into 16 bits, in the 16-bit formula and back would
// miss by one in many samples; elsewhere the result is the 16-bit formula's.
template <class F>
std::int32_t keptLevel(std::int32_t b, std::int32_t t, std::int32_t result, std::int32_t strengthFactor) noexcept
{
    if (!holdsLevel8(b) || !holdsLevel8(t))
        return result;
    const std::int32_t b8 = level16To8(b);
    const std::int64_t blended = clampSample<RGB8>(F::template sample<RGB8>(b8, level16To8(t)));
    return nearestSampleOfLevel(result, clampSample<RGB8>(b8 + mulShiftFloor(blended - b8, strengthFactor, 16)));
}

// The same for a pixel formula: all six samples must hold levels.
template <class F>
void keepLevels(const std::uint16_t* b, const std::uint16_t* t, std::uint16_t* result,
                std::int32_t strengthFactor) noexcept
{
    std::uint8_t b8[3], t8[3];
    for (int c = 0; c < 3; ++c) {
        if (!holdsLevel8(b[c]) || !holdsLevel8(t[c]))
            return;
        b8[c] = static_cast<std::uint8_t>(level16To8(b[c]));
        t8[c] = static_cast<std::uint8_t>(level16To8(t[c]));
    }
    const Pixel<RGB8> blended = blendPixel<F, RGB8>(b8, t8);
    for (int c = 0; c < 3; ++c)
        result[c] = static_cast<std::uint16_t>(nearestSampleOfLevel(
            result[c], clampSample<RGB8>(b8[c] + mulShiftFloor(blended[c] - b8[c], strengthFactor, 16))));
}

template <class F, class Px, class W>
void maskedBlendPixels(const typename Px::Sample* base, const typename Px::Sample* top, const void* mask,
                       typename Px::Sample* out, int count, std::int32_t strengthFactor) noexcept
{
    constexpr bool kKeepLevels = !std::is_same_v<Px, RGB8> && std::is_same_v<W, FullWeight>;
    const auto* m = static_cast<const typename W::Sample*>(mask);
    for (int i = 0; i < count; ++i) {
        const Pixel<Px> blended = blendPixel<F, Px>(base, top);
        const std::int64_t w = W::weight(m, strengthFactor);
        typename Px::Sample result[3];
        for (int c = 0; c < 3; ++c)
            result[c] = clampSample<Px>(base[c] + mulShiftFloor(blended[c] - base[c], w, 16));
        if constexpr (kKeepLevels)
            keepLevels<F>(base, top, result, strengthFactor);
        for (int c = 0; c < 3; ++c)
            out[c] = result[c];
        base += 3;
        top += 3;
        out += 3;
        m += W::kStep;
    }
}

// The samples of a row one after another in 64 bits, for the sample formulas.
template <class F, class Px>
void blendSamples(const typename Px::Sample* base, const typename Px::Sample* top, typename Px::Sample* out, int n,
                  std::int32_t w) noexcept
{
    for (int i = 0; i < n; ++i) {
        const std::int64_t b = base[i];
        const std::int64_t blended = clampSample<Px>(F::template sample<Px>(base[i], top[i]));
        const typename Px::Sample result = clampSample<Px>(b + mulShiftFloor(blended - b, w, 16));
        if constexpr (std::is_same_v<Px, RGB8>)
            out[i] = result;
        else
            out[i] = static_cast<typename Px::Sample>(keptLevel<F>(base[i], top[i], result, w));
    }
}

// The 8-bit kernels work in 16-bit lanes.  A weight w (the fading step is
// floor(d * w / 65536), |d| <= 255) is split as w = q * 65536 + r with r in int16, so
// the step is q * d + floor(d * r / 65536), the latter a high-half product of 16-bit
// numbers.  The lanes take |w| <= kLaneWeight, where every term fits 16 bits.
constexpr std::int32_t kLaneWeight = std::int32_t(1) << 19;

// One weight for every sample.
struct SameWeight {
    std::int16_t q, r;
    explicit constexpr SameWeight(std::int32_t w) noexcept
        : q(std::int16_t((w + 32768) >> 16)), r(std::int16_t(w - ((w + 32768) >> 16) * 65536))
    {
    }
    constexpr std::int16_t quotient(int) const noexcept { return q; }
    constexpr std::int16_t rest(int) const noexcept { return r; }
};

// A weight of 0 .. 65535 per sample: q is its top bit, r the same 16 bits as int16.
struct SampleWeights {
    const std::uint16_t* w;
    std::int16_t quotient(int i) const noexcept { return std::int16_t(w[i] >> 15); }
    std::int16_t rest(int i) const noexcept { return std::int16_t(w[i]); }
};

// out = clamp(b + floor((clamp(G(b, t)) - b) * w / 65536)) for n samples in 16-bit lanes
// (G's sample8).  A flat loop over samples that GCC vectorizes (the weights come by
// value, so their pointer stays in a register).
template <class G, class Weights>
void fadeLanes8(const std::uint8_t* base, const std::uint8_t* top, std::uint8_t* out, int n,
                Weights weights) noexcept
{
    for (int i = 0; i < n; ++i) {
        const std::int16_t b = base[i];
        const std::int16_t blended = std::clamp<std::int16_t>(G::sample8(base[i], top[i]), 0, 255);
        const std::int16_t d = std::int16_t(blended - b);
        const std::int16_t high = std::int16_t((std::int32_t(d) * weights.rest(i)) >> 16);
        const std::int16_t step = std::int16_t(weights.quotient(i) * d + high);
        out[i] = std::uint8_t(std::clamp<std::int16_t>(std::int16_t(b + step), 0, 255));
    }
}

// The 8-bit unmasked row of a sample formula.  Factors beyond the lanes (strength above
// 8 or below -8) take 64 bits.  Built per target with everything it calls inlined, so
// that the lanes are as wide as the processor's.
template <class F>
HM_VECTOR_CLONES [[gnu::flatten]] void blendRow8(const std::uint8_t* base, const std::uint8_t* top, std::uint8_t* out,
                                                 int count, std::int32_t strengthFactor) noexcept
{
    if (strengthFactor > kLaneWeight || strengthFactor < -kLaneWeight) {
        blendSamples<F, RGB8>(base, top, out, count * 3, strengthFactor);
        return;
    }
    fadeLanes8<F>(base, top, out, count * 3, SameWeight(strengthFactor));
}

// The 16-bit unmasked row of a sample formula, built per target as blendRow8 is: the
// 64-bit products and the level checks take whole vectors where the formula allows.
template <class F>
HM_VECTOR_CLONES [[gnu::flatten]] void blendRow16(const std::uint16_t* base, const std::uint16_t* top,
                                                  std::uint16_t* out, int count, std::int32_t strengthFactor) noexcept
{
    blendSamples<F, RGB16>(base, top, out, count * 3, strengthFactor);
}

// Masked rows go through the lanes in chunks of this many pixels (the weights stay in L1).
constexpr int kChunkPixels = 256;

// The 8-bit masked row of a sample formula.  Per chunk the mask weights are spread to
// the samples; a chunk with a weight outside 0 .. 65535 (a factor outside 0 .. 256 or a
// mask sample out of range) takes the 64-bit pixel kernel instead.  Built per target as
// blendRow8 is.
template <class F, class W>
HM_VECTOR_CLONES [[gnu::flatten]] void maskedBlendRow8(const std::uint8_t* base, const std::uint8_t* top,
                                                       const void* mask, std::uint8_t* out, int count,
                                                       std::int32_t strengthFactor) noexcept
{
    const auto* m = static_cast<const typename W::Sample*>(mask);
    if (strengthFactor < 0 || strengthFactor > 256) {
        maskedBlendPixels<F, RGB8, W>(base, top, mask, out, count, strengthFactor);
        return;
    }
    for (int p = 0; p < count; p += kChunkPixels) {
        const int pixels = std::min(kChunkPixels, count - p);
        const typename W::Sample* chunkMask = m + std::ptrdiff_t(p) * W::kStep;
        std::uint16_t weights[kChunkPixels * 3];
        std::uint32_t outside = 0;
        for (int i = 0; i < pixels; ++i) {
            // At most 4095 * 256 in magnitude: 32 bits hold it.
            const auto w = std::uint32_t(std::int32_t(W::weight(chunkMask + i * W::kStep, strengthFactor)));
            outside |= w >> 16;
            weights[i * 3] = weights[i * 3 + 1] = weights[i * 3 + 2] = std::uint16_t(w);
        }
        const int k = p * 3;
        if (outside != 0)
            maskedBlendPixels<F, RGB8, W>(base + k, top + k, chunkMask, out + k, pixels, strengthFactor);
        else
            fadeLanes8<F>(base + k, top + k, out + k, pixels * 3, SampleWeights{weights});
    }
}

template <class F, class Px>
constexpr bool kPixelFormula = requires(const typename Px::Sample* p) { F::template pixel<Px>(p, p); };

// The masked row kernel of formula F over pixel kind Px with mask weight W.
template <class F, class Px, class W>
void maskedBlendRow(const typename Px::Sample* base, const typename Px::Sample* top, const void* mask,
                    typename Px::Sample* out, int count, std::int32_t strengthFactor) noexcept
{
    if constexpr (std::is_same_v<Px, RGB8> && !kPixelFormula<F, Px>)
        maskedBlendRow8<F, W>(base, top, mask, out, count, strengthFactor);
    else
        maskedBlendPixels<F, Px, W>(base, top, mask, out, count, strengthFactor);
}

// The unmasked row kernel of formula F over pixel kind Px.
template <class F, class Px>
void blendRow(const typename Px::Sample* base, const typename Px::Sample* top, typename Px::Sample* out, int count,
              std::int32_t strengthFactor) noexcept
{
    if constexpr (kPixelFormula<F, Px>)
        maskedBlendPixels<F, Px, FullWeight>(base, top, nullptr, out, count, strengthFactor);
    else if constexpr (std::is_same_v<Px, RGB8>)
        blendRow8<F>(base, top, out, count, strengthFactor);
    else
        blendRow16<F>(base, top, out, count, strengthFactor);
}

} // namespace blend

} // namespace hm

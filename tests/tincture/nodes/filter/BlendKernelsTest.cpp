/*
 * Tests the kernels that blend a row of top pixels over a row of base pixels at 8 and 16 bits,
 * plain or weighted by a mask. Tables of worked pixels pin down exact results, edge cases and
 * rounding. The sweeps walk the formulas through forEachFormula, whose type F names both the
 * kernel, by F::kMode, and the direct formula it can be checked against. Kernels take raw row
 * pointers and a pixel count, so the tests keep rows of three samples per pixel, and strengths
 * first pass through the factor function for plain or for masked kernels.
 */
#include "tincture/nodes/filter/BlendKernels.h"

#include "tincture/nodes/filter/BlendFormulas.h"
#include "tincture/nodes/filter/BlendMode.h"
#include "tincture/nodes/filter/FilterMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

namespace hm {
namespace {

using Px3 = std::array<int, 3>;

// fn.operator()<F>() for every formula with a kernel, in mode order.
template <class Fn>
void forEachFormula(Fn&& fn)
{
    const auto one = [&]<class F>() {
        // Formulas without an 8-bit version are dropped at compile time, so the body of fn need
        // not compile for them.
        if constexpr (blend::kHasFormula<F, RGB8>)
            fn.template operator()<F>();
    };
    [&]<class... F>(blend::FormulaList<F...>) { (one.template operator()<F>(), ...); }(blend::AllFormulas{});
}

template <class Px>
std::vector<typename Px::Sample> samplesOf(const Px3& p)
{
    return {typename Px::Sample(p[0]), typename Px::Sample(p[1]), typename Px::Sample(p[2])};
}

template <class Px>
Px3 blendOne(BlendMode mode, const Px3& base, const Px3& top, double strength)
{
    const auto b = samplesOf<Px>(base), t = samplesOf<Px>(top);
    std::vector<typename Px::Sample> out(3, 0);
    blendRowKernel<Px>(mode)(b.data(), t.data(), out.data(), 1, blendStrengthFactor(strength));
    return {out[0], out[1], out[2]};
}

constexpr Px3 grey(int v) { return {v, v, v}; }

TEST(BlendKernelsTest, WorkedValues)
{
    using M = BlendMode;
    struct Case {
        M mode;
        int bits;
        Px3 base, top;
        double strength;
        Px3 expected;
    };
    // Full scale is 255 at 8 bits and 0x8000 at 16. In NORMAL at one half, base 201 to top 100 is
    // a step of -50.5 taken as -51, and base 100 to top 201 a step of 50.5 taken as 50, so both
    // meet at 150. LINEAR_BURN gives 0x6000 + 0x4000 - 0x8000 = 0x2000. VIVID_LIGHT turns on the
    // base, not the top: with the top held at 0x2000, base 0x4000 burns to 0 and 0x4001 dodges to
    // 10923.
    const Case cases[] = {
        {M::NORMAL, 8, grey(200), grey(100), 0.5, grey(150)},
        {M::NORMAL, 8, grey(201), grey(100), 0.5, grey(150)},  // the step -50.5 rounds to -51
        {M::NORMAL, 8, grey(100), grey(201), 0.5, grey(150)},
        {M::MULTIPLY, 8, grey(255), grey(255), 1, grey(255)},
        {M::MULTIPLY, 8, grey(128), grey(128), 1, grey(64)},
        {M::MULTIPLY, 16, grey(0x8000), grey(0x8000), 1, grey(0x8000)},
        {M::SCREEN, 8, grey(0), grey(0), 1, grey(0)},
        {M::SCREEN, 8, grey(255), grey(37), 1, grey(255)},
        {M::EXCLUSION, 8, grey(255), grey(255), 1, grey(0)},
        {M::EXCLUSION, 8, grey(128), grey(255), 1, grey(127)},
        {M::EXCLUSION, 16, grey(0x8000), grey(0x8000), 1, grey(0)},
        {M::COLOR_DODGE, 8, grey(0), grey(255), 1, grey(255)},
        {M::COLOR_DODGE, 8, grey(0), grey(254), 1, grey(0)},
        {M::COLOR_DODGE, 8, grey(100), grey(254), 1, grey(255)},
        {M::COLOR_BURN, 8, grey(255), grey(0), 1, grey(0)},
        {M::COLOR_BURN, 8, grey(255), grey(1), 1, grey(255)},
        {M::HARD_LIGHT, 8, grey(0), grey(128), 1, grey(1)},
        {M::HARD_LIGHT, 8, grey(255), grey(127), 1, grey(254)},
        {M::OVERLAY, 8, grey(127), grey(255), 1, grey(254)},
        {M::OVERLAY, 8, grey(128), grey(0), 1, grey(1)},
        {M::PIN_LIGHT, 8, {77, 200, 0}, grey(128), 1, {77, 200, 0}},
        {M::SOFT_LIGHT, 8, grey(100), grey(128), 1, grey(100)},
        {M::SOFT_LIGHT, 8, grey(100), grey(255), 1, grey(159)},
        {M::SOFT_LIGHT, 8, grey(100), grey(0), 1, grey(39)},
        {M::SOFT_LIGHT, 16, grey(0x4000), grey(0x8000), 1, grey(23170)},
        {M::SOFT_LIGHT, 16, grey(0x4000), grey(0), 1, grey(8192)},
        {M::VIVID_LIGHT, 8, grey(127), grey(64), 1, grey(0)},  // burn
        {M::VIVID_LIGHT, 8, grey(128), grey(64), 1, grey(85)},  // dodge: 128 lies above the half
        {M::VIVID_LIGHT, 8, grey(129), grey(64), 1, grey(86)},
        {M::VIVID_LIGHT, 16, grey(0x4000), grey(0x2000), 1, grey(0)},
        {M::VIVID_LIGHT, 16, grey(0x4001), grey(0x2000), 1, grey(10923)},
        {M::LINEAR_BURN, 16, grey(0x6000), grey(0x4000), 1, grey(0x2000)},
        {M::LINEAR_LIGHT, 16, grey(0x1000), grey(0x4000), 1, grey(0x1000)},
        {M::SUBTRACT, 16, {0x1000, 5, 0x8000}, grey(0x800), 1, {0x800, 0, 0x7800}},
        {M::HMDIFFERENCE, 16, {0x1000, 5, 0x8000}, grey(0x800), 1, {0x800, 0x7FB, 0x7800}},
        {M::DARKEN, 8, {10, 200, 50}, grey(100), 1, {10, 100, 50}},
        {M::LIGHTEN, 8, {10, 200, 50}, grey(100), 1, {100, 200, 100}},
        {M::COLOR, 8, grey(100), {255, 0, 0}, 1, {255, 23, 23}},
        {M::LUMINOSITY, 8, {255, 0, 0}, grey(100), 1, {255, 23, 23}},
        {M::COLOR, 8, {255, 0, 0}, grey(128), 1, grey(76)},  // the base's luma 0.30, truncated
        {M::HUE, 8, {100, 150, 200}, {255, 0, 0}, 1, {200, 100, 100}},
        {M::SATURATION, 8, {100, 150, 200}, grey(90), 1, grey(150)},
    };
    for (const Case& c : cases) {
        const Px3 got = c.bits == 8 ? blendOne<RGB8>(c.mode, c.base, c.top, c.strength)
                                    : blendOne<RGB16>(c.mode, c.base, c.top, c.strength);
        EXPECT_EQ(got, c.expected) << blendModeName(static_cast<int>(c.mode)) << " " << c.bits << " bits, base "
                                   << c.base[0] << " top " << c.top[0];
    }
}

TEST(BlendKernelsTest, OnlyComputedModesHaveKernels)
{
    // Runs one step past the modes at each end: a number that is no mode must give a null kernel,
    // as must LIGHTNESS.
    for (int m = -1; m <= kBlendModeCount; ++m) {
        const BlendMode mode = static_cast<BlendMode>(m);
        const bool computed = m >= 0 && m < kBlendModeCount && mode != BlendMode::LIGHTNESS;
        EXPECT_EQ(blendRowKernel<RGB8>(mode) != nullptr, computed) << m;
        EXPECT_EQ(blendRowKernel<RGB16>(mode) != nullptr, computed) << m;
        for (int mask : {ColorMode::RGB8, ColorMode::RGB16, ColorMode::Mask})
            EXPECT_EQ(maskedBlendRowKernel<RGB16>(mode, mask) != nullptr, computed) << m << " mask " << mask;
        // Grey16 is not among the mask kinds, so it yields no kernel even for a computed mode.
        EXPECT_EQ(maskedBlendRowKernel<RGB8>(mode, ColorMode::Grey16), nullptr);
    }
}

// Mask rows of the three kinds: the weight sample first, other samples that must not count.
struct MaskRows {
    std::vector<std::uint8_t> rgb8;
    std::vector<std::uint16_t> rgb16;
    std::vector<std::int16_t> mask;

    // The second and third samples of each RGB mask pixel are 9, so a kernel that averaged the
    // channels or read the wrong one would show a wrong weight. The single-channel row has one
    // sample per pixel.
    MaskRows(int count, int s8, int s16, int sMask) : rgb8(count * 3, 9), rgb16(count * 3, 9), mask(count, 0)
    {
        for (int i = 0; i < count; ++i) {
            rgb8[i * 3] = std::uint8_t(s8);
            rgb16[i * 3] = std::uint16_t(s16);
            mask[i] = std::int16_t(sMask);
        }
    }
    // The kernels take an untyped mask pointer, so the mode given here must be the one the kernel
    // was fetched for. Any mode other than the two RGB ones gets the single-channel row, and the
    // pointer holds only while the object lives.
    const void* row(int colorMode) const
    {
        return colorMode == ColorMode::RGB8 ? static_cast<const void*>(rgb8.data())
               : colorMode == ColorMode::RGB16 ? static_cast<const void*>(rgb16.data())
                                               : static_cast<const void*>(mask.data());
    }
};

TEST(BlendKernelsTest, MaskedWorkedValues)
{
    struct Case {
        int bits;
        int maskMode;
        int maskSample;
        double strength;
        Px3 base, top, expected;
    };
    const int kRGB8 = ColorMode::RGB8, kRGB16 = ColorMode::RGB16, kMask = ColorMode::Mask;
    // The step from base to top is multiplied by mask weight and strength factor, divided by 65536
    // and rounded down. A mask sample of 255 weighs 255 and strength 1 is 256, so 0 toward 255
    // moves by 254.004, or 254, while 255 toward 0 moves by -254.004, or -255, and lands on 0.
    // Strength 1.5 is 384: 10 toward 40 moves by 44.8, or 44, to 54. Strength -0.25 moves away
    // from the top, 10 to 2, and clips at the ends.
    const Case cases[] = {
        {8, kRGB8, 255, 1, {0, 255, 10}, {255, 0, 40}, {254, 0, 39}},
        {8, kRGB8, 255, 1, grey(255), grey(0), grey(0)},
        {8, kRGB8, 128, 1, {40, 100, 200}, {10, 51, 100}, {25, 75, 150}},
        {8, kRGB8, 128, 1, grey(10), grey(40), grey(25)},
        {8, kRGB8, 255, 0.999, grey(0), grey(255), grey(253)},
        {8, kRGB8, 255, 0.999, grey(255), grey(0), grey(1)},
        {8, kRGB8, 255, -0.25, {0, 255, 10}, {255, 0, 40}, {0, 255, 2}},
        {8, kRGB8, 255, 1.5, {0, 255, 10}, {255, 0, 40}, {255, 0, 54}},
        {16, kRGB16, 0x8000, 1, {0, 32768, 100}, {32768, 0, 300}, {32640, 128, 299}},
        {16, kMask, 2047, 1, {0, 32768, 100}, {32768, 0, 300}, {32640, 128, 299}},
        // Weights 254, 255, 255 and 254, 255: a full step of 255 goes 253 or 254 of the way.
        {8, kRGB16, 0x7F7F, 1, grey(0), grey(255), grey(253)},
        {8, kRGB16, 0x7F80, 1, grey(0), grey(255), grey(254)},
        {8, kRGB16, 0x7FFF, 1, grey(0), grey(255), grey(254)},
        {8, kMask, 2039, 1, grey(0), grey(255), grey(253)},
        {8, kMask, 2040, 1, grey(0), grey(255), grey(254)},
        {8, kMask, 0, 1, grey(0), grey(255), grey(0)},
    };
    for (const Case& c : cases) {
        const MaskRows masks(1, c.maskSample, c.maskSample, c.maskSample);
        Px3 got{};
        // The pixel argument only carries its type, so that one body serves both depths.
        const auto run = [&]<class Px>(Px) {
            const auto b = samplesOf<Px>(c.base), t = samplesOf<Px>(c.top);
            std::vector<typename Px::Sample> out(3, 0);
            maskedBlendRowKernel<Px>(BlendMode::NORMAL, c.maskMode)(b.data(), t.data(), masks.row(c.maskMode),
                                                                    out.data(), 1,
                                                                    maskedBlendStrengthFactor(c.strength));
            got = {out[0], out[1], out[2]};
        };
        if (c.bits == 8)
            run(RGB8{});
        else
            run(RGB16{});
        EXPECT_EQ(got, c.expected) << c.bits << " bits, mask mode " << c.maskMode << " sample " << c.maskSample
                                   << " strength " << c.strength;
    }
}

// A varied 8-bit pixel for level v: R runs through every level, G and B give other hues.
Px3 sweepPixel(int v) { return {v, (v * 7 + 3) & 255, 255 - v}; }

template <class Px>
std::vector<typename Px::Sample> sweepRow(int (*level)(int))
{
    // The level function carries the 8-bit levels to the depth of Px: same leaves them as they
    // are, level8To16 takes them to 16 bits.
    std::vector<typename Px::Sample> row(256 * 3);
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c)
            row[v * 3 + c] = typename Px::Sample(level(sweepPixel(v)[c]));
    return row;
}

int same(int v) { return v; }

// Every mode over every (base, top) pair of 8-bit levels: strength 0 keeps the base,
// strength 1 gives the formula's pixel, strength 1/2 lands between the two; a zero mask
// keeps the base, and a whole-step mask weight gives the formula's pixel, for every kind.
TEST(BlendKernelsTest, SweepEveryEightBitPair)
{
    using S = std::uint8_t;
    const std::vector<S> tops = sweepRow<RGB8>(same);
    const MaskRows zeroMasks(256, 0, 0, 0);
    // A sample of 2047 weighs 255 and stops just short of the full formula; 2048 weighs 256 and
    // reaches it, so this row can be compared with the plain kernel at strength 1.
    const MaskRows wholeStep(256, 0, 0, 2048);  // weight 256 at factor 256: exactly 65536
    forEachFormula([&]<class F>() {
        const auto kernel = blendRowKernel<RGB8>(F::kMode);
        SCOPED_TRACE(blendModeName(static_cast<int>(F::kMode)));
        std::vector<S> base(256 * 3), out(256 * 3), full(256 * 3);
        // One base pixel fills the row and meets all 256 tops in a single call, so the loop covers
        // 65536 pairs per mode.
        for (int b = 0; b < 256; ++b) {
            const Px3 bp = sweepPixel(b);
            for (int i = 0; i < 256 * 3; ++i)
                base[i] = S(bp[i % 3]);

            kernel(base.data(), tops.data(), out.data(), 256, blendStrengthFactor(0.0));
            ASSERT_EQ(out, base) << "base " << b;
            for (int mask : {ColorMode::RGB8, ColorMode::RGB16, ColorMode::Mask}) {
                maskedBlendRowKernel<RGB8>(F::kMode, mask)(base.data(), tops.data(), zeroMasks.row(mask), out.data(),
                                                           256, maskedBlendStrengthFactor(1.0));
                ASSERT_EQ(out, base) << "base " << b << " mask mode " << mask;
            }

            // Kept apart from out, since the checks after it compare both the masked row and the
            // half-strength row with this result.
            kernel(base.data(), tops.data(), full.data(), 256, blendStrengthFactor(1.0));
            for (int t = 0; t < 256; ++t) {
                const Pixel<RGB8> expected = blend::blendPixel<F, RGB8>(&base[t * 3], &tops[t * 3]);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), &full[t * 3])) << "base " << b << " top " << t;
            }
            maskedBlendRowKernel<RGB8>(F::kMode, ColorMode::Mask)(base.data(), tops.data(), wholeStep.row(ColorMode::Mask),
                                                                  out.data(), 256, maskedBlendStrengthFactor(1.0));
            ASSERT_EQ(out, full) << "base " << b;

            // The exact middle is not asked for, since rounding shifts it; the rule is only that
            // no sample leaves the span between the base and the full result.
            kernel(base.data(), tops.data(), out.data(), 256, blendStrengthFactor(0.5));
            for (int i = 0; i < 256 * 3; ++i)
                ASSERT_TRUE(out[i] >= std::min(base[i], full[i]) && out[i] <= std::max(base[i], full[i]))
                    << "base " << b << " sample " << i;
        }
    });
}

// The 8-bit kernels of the sample formulas (16-bit and float lanes, chunks) equal the 64-bit
// pixel kernel bit for bit: every (base, top) pair, strengths inside and beyond the lanes,
// masks of every kind with samples in and out of range, a row of one whole and one
// partial chunk.
TEST(BlendKernelsTest, EightBitKernelsEqualTheWidePixelKernel)
{
    using S = std::uint8_t;
    constexpr int kCount = blend::kChunkPixels + 44;
    std::vector<S> tops(kCount * 3);
    const std::vector<S> sweep = sweepRow<RGB8>(same);
    for (int i = 0; i < kCount * 3; ++i)
        tops[i] = sweep[i % sweep.size()];
    MaskRows masks(kCount, 0, 0, 0);
    for (int i = 0; i < kCount; ++i) {
        const bool inRange = i < blend::kChunkPixels;  // the second chunk strays out of range
        // The cast wraps above 255, so this kind has no out-of-range samples; the other two stray
        // in the second chunk, the 16-bit one to values near 0xFFFF and the mask to negative ones.
        masks.rgb8[i * 3] = std::uint8_t(i);
        masks.rgb16[i * 3] = std::uint16_t(inRange ? level8To16(i) : 0xFFFF - i);
        masks.mask[i] = std::int16_t(inRange ? i * 8 : -i);
    }
    const double strengths[] = {0.3, 0.5, 1.5, -0.25, 9.0};
    forEachFormula([&]<class F>() {
        if constexpr (!blend::kPixelFormula<F, RGB8>) {
            SCOPED_TRACE(blendModeName(static_cast<int>(F::kMode)));
            std::vector<S> base(kCount * 3), out(kCount * 3), expected(kCount * 3);
            // W must be the weight type that matches kind, because both kernels see the same
            // untyped mask row. The lambda runs the direct pixel version into expected and the
            // fetched kernel into out, with one factor for both.
            const auto maskedEqual = [&]<class W>(W, int kind, std::int32_t factor) {
                blend::maskedBlendPixels<F, RGB8, W>(base.data(), tops.data(), masks.row(kind), expected.data(),
                                                     kCount, factor);
                maskedBlendRowKernel<RGB8>(F::kMode, kind)(base.data(), tops.data(), masks.row(kind), out.data(),
                                                           kCount, factor);
                return out == expected;
            };
            for (int b = 0; b < 256; ++b) {
                for (int i = 0; i < kCount * 3; ++i)
                    base[i] = S(sweepPixel(b)[i % 3]);
                for (double strength : strengths) {
                    const std::int32_t factor = blendStrengthFactor(strength);
                    // FullWeight stands for a plain blend, so no mask row is passed.
                    blend::maskedBlendPixels<F, RGB8, blend::FullWeight>(base.data(), tops.data(), nullptr,
                                                                         expected.data(), kCount, factor);
                    blendRowKernel<RGB8>(F::kMode)(base.data(), tops.data(), out.data(), kCount, factor);
                    ASSERT_EQ(out, expected) << "base " << b << " strength " << strength;
                    // Masked kernels take a factor from their own function; the one computed above
                    // belongs to the plain kernels.
                    const std::int32_t masked = maskedBlendStrengthFactor(strength);
                    ASSERT_TRUE(maskedEqual(blend::WeightOfRGB8{}, ColorMode::RGB8, masked)) << b << " " << strength;
                    ASSERT_TRUE(maskedEqual(blend::WeightOfRGB16{}, ColorMode::RGB16, masked)) << b << " " << strength;
                    ASSERT_TRUE(maskedEqual(blend::WeightOfMask{}, ColorMode::Mask, masked)) << b << " " << strength;
                }
            }
        }
    });
}

// Each mode's 16-bit result, brought to 8 bits, stays within 2 levels of its 8-bit result
// (every 8-bit level carried to 16 bits by level8To16).
TEST(BlendKernelsTest, SixteenBitsFollowEightBits)
{
    using S8 = std::uint8_t;
    using S16 = std::uint16_t;
    const std::vector<S8> tops8 = sweepRow<RGB8>(same);
    const std::vector<S16> tops16 = sweepRow<RGB16>(level8To16);
    forEachFormula([&]<class F>() {
        SCOPED_TRACE(blendModeName(static_cast<int>(F::kMode)));
        std::vector<S8> base8(256 * 3), out8(256 * 3);
        std::vector<S16> base16(256 * 3), out16(256 * 3);
        for (int b = 0; b < 256; ++b) {
            for (int i = 0; i < 256 * 3; ++i) {
                base8[i] = S8(sweepPixel(b)[i % 3]);
                base16[i] = S16(level8To16(base8[i]));
            }
            blendRowKernel<RGB8>(F::kMode)(base8.data(), tops8.data(), out8.data(), 256, blendStrengthFactor(1.0));
            blendRowKernel<RGB16>(F::kMode)(base16.data(), tops16.data(), out16.data(), 256, blendStrengthFactor(1.0));
            for (int i = 0; i < 256 * 3; ++i) {
                // Rescales 0 .. 0x8000 to 0 .. 255 and rounds to nearest: 16449 * 255 + 16384 is
                // 4210879, which shifts down to 128. The sample widens to int first, so a product
                // of 32768 * 255 still fits.
                const int reduced = (out16[i] * 255 + 16384) >> 15;
                ASSERT_LE(std::abs(reduced - int(out8[i])), 2)
                    << "base " << int(base8[i]) << " top " << int(tops8[i]) << ": 16 bits " << out16[i];
            }
        }
    });
}

// Samples and strengths the engine never produces still give defined results in range.
TEST(BlendKernelsTest, WildSixteenBitInputsStayInRange)
{
    using S16 = std::uint16_t;
    // Both ends, the half and its neighbours, the full scale 0x8000 with its neighbours, and
    // values beyond it that a 16-bit sample can hold but the scale does not.
    const int levels[] = {0, 1, 0x3FFF, 0x4000, 0x4001, 0x7FFF, 0x8000, 0x8001, 0xC000, 0xFFFF};
    constexpr int kCount = 10;
    std::vector<S16> base(kCount * 3), top(kCount * 3), out(kCount * 3);
    // The last three test the conversion to an integer factor, where a plain cast of a huge value
    // or NaN would be undefined.
    const double strengths[] = {1.0, 1.5, -0.25, 1e12, -1e12, std::numeric_limits<double>::quiet_NaN()};
    // Samples are unsigned, so a result slightly below zero would wrap to near 0xFFFF and fail
    // this single upper bound.
    const auto inRange = [&] { return std::all_of(out.begin(), out.end(), [](S16 s) { return s <= 0x8000; }); };
    // Each shift turns the top levels against the base levels, so over the ten shifts every pair
    // of levels meets in each channel.
    for (int shift = 0; shift < kCount; ++shift) {
        for (int i = 0; i < kCount; ++i)
            for (int c = 0; c < 3; ++c) {
                // The offsets 3 here and 7 below put three different levels into a pixel, which
                // gives formulas that look at the whole pixel a hue to work with.
                base[i * 3 + c] = S16(levels[(i + 3 * c) % kCount]);
                top[i * 3 + c] = S16(levels[(i + shift + 7 * c) % kCount]);
            }
        for (int m = 0; m < kBlendModeCount; ++m) {
            const BlendMode mode = static_cast<BlendMode>(m);
            if (!blendRowKernel<RGB16>(mode))
                continue;
            for (double strength : strengths) {
                blendRowKernel<RGB16>(mode)(base.data(), top.data(), out.data(), kCount, blendStrengthFactor(strength));
                ASSERT_TRUE(inRange()) << blendModeName(m) << " strength " << strength;
                for (int sample : {0, 0x8000, 0xFFFF, 0x7FFF}) {
                    // One number yields a different mask per kind: 0x8000 is 0 as RGB8, the full
                    // scale as RGB16 and -32768 as a mask sample, so negative mask samples are
                    // covered as well.
                    const MaskRows masks(kCount, sample & 0xFF, sample, std::int16_t(sample));
                    for (int kind : {ColorMode::RGB8, ColorMode::RGB16, ColorMode::Mask}) {
                        maskedBlendRowKernel<RGB16>(mode, kind)(base.data(), top.data(), masks.row(kind), out.data(),
                                                                kCount, maskedBlendStrengthFactor(strength));
                        ASSERT_TRUE(inRange()) << blendModeName(m) << " mask " << kind << " sample " << sample;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace hm

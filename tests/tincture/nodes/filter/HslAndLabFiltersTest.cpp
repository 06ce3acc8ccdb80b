/*
 * Checks the hue, saturation and lightness filter, the grey-through-Lab filter and the color range
 * mask, together with the sRGB, lightness and cube root helpers they are compared through. Small
 * builder functions wrap a source in a filter node; the tests run the node and compare its samples
 * either with values worked out by hand or with a per-pixel reference computed here. The
 * references are templates over the pixel type, so one formula serves 8-bit samples up to 255 and
 * 16-bit samples up to 32768. Random pictures come from generators with fixed seeds, which makes a
 * failing pixel reproducible.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/Image.h"
#include "tincture/Sample16.h"
#include "tincture/nodes/filter/ColorMath.h"
#include "tincture/nodes/filter/ColorRange.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/GreyThroughLab.h"
#include "tincture/nodes/filter/HueSat.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/LightnessLevels8.h"
#include "tincture/nodes/filter/SrgbToLinearTable.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace hm {
namespace {

using test::PixelBuffer;

// A knob whose value is used as it is (equal user-interface ends).
Knob num(double v) { return defaultKnob("k", -1e300, 1e300, 0, 0, v); }

// The four edges come first, in degrees: the weight rises from fl to sl, stays full up to sh and
// falls to zero at fh. Four equal edges mean the whole circle instead, which the tests write as 0,
// 0, 0, 0 or 10, 10, 10, 10.
SliceDef slice(double fl, double sl, double sh, double fh, double hue, double sat, double light)
{
    return {num(fl), num(sl), num(sh), num(fh), num(hue), num(sat), num(light)};
}

// Returns the concrete type rather than PixelNodePtr, because several tests call buildTable() on
// the node as well as running it.
boost::shared_ptr<HueSat> hueSat(ConstPixelNodePtr src, std::vector<SliceDef> slices)
{
    return boost::make_shared<HueSat>(HueSatParams{"hs", std::move(slices)}, std::move(src));
}

// For type 0 the three references are samples on the source's own scale; for any other type they
// are L*, a and b. ref needs at least three elements, since they are read by index without a
// check.
PixelNodePtr colorRange(ConstPixelNodePtr src, ColorMode out, int type, std::vector<double> ref, double t, double f)
{
    ColorRangeParams p{"range", out, type};
    if (type == 0)
        p.red = num(ref[0]), p.green = num(ref[1]), p.blue = num(ref[2]);
    else
        p.l = num(ref[0]), p.a = num(ref[1]), p.b = num(ref[2]);
    p.threshval = num(t);
    p.fuzzy = num(f);
    return boost::make_shared<ColorRange>(p, std::move(src));
}

// Having the plain signature of a node maker, this can be handed to runRow or stored in a
// FilterCase without a lambda around it.
PixelNodePtr greyLab(ConstPixelNodePtr src) { return boost::make_shared<GreyThroughLab>("lab", std::move(src)); }

// The HSL round trip with the hue turned by `turn`, as the filter does it for a
// full-circle slice with no saturation or lightness change.
template <class Px>
void turnedHue(const std::uint32_t* in, std::uint32_t* out, float turn)
{
    const typename Px::Sample p[3] = {typename Px::Sample(in[0]), typename Px::Sample(in[1]),
                                      typename Px::Sample(in[2])};
    Hsl hsl = rgbToHsl<Px>(p);
    hsl.h = hsl.h + turn;
    // One subtraction is enough only while turn is at most 1. A hue of exactly 1 is kept rather
    // than folded to 0, and hueSatReference draws the line at the same place.
    if (hsl.h > 1.0f)
        hsl.h = hsl.h - 1.0f;
    const Pixel<Px> rgb = hslToRgb<Px>(hsl);
    std::copy(rgb.begin(), rgb.end(), out);
}

// L* of a pixel straight from the sRGB formulas, on the output scale.
template <class Px>
std::uint32_t lightnessReference(const std::uint32_t* in)
{
    // Each channel is made linear before the weights are applied, because luminance is a weighted
    // sum of linear light, not of encoded samples.
    float lin[3];
    for (int c = 0; c < 3; ++c) {
        const float v = unitSample<Px>(in[c]);
        lin[c] = v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f;
    }
    const float y = 0.2126729f * lin[0] + 0.7151522f * lin[1] + 0.072175f * lin[2];
    // The cube root holds above 0.008856 and a straight line below it. The two meet there at an L*
    // of about 8, since 903.3 times 0.008856 is 7.9996.
    const float phi = y > 0.008856f ? std::pow(y, 0.33333334f) : (903.3f * y + 16.0f) / 116.0f;
    const float l = 116.0f * phi - 16.0f;
    // The product is truncated in double precision, and that shows: 2.55 as a double lies slightly
    // below 2.55, so an L* of 100 gives 254 at 8 bits, while 327.68 gives the full 32768 at 16
    // bits. Rounding here, or a float product, could change the expected white.
    return static_cast<std::uint32_t>(std::trunc(double(l) * (Px::kMax == 255 ? 2.55 : 327.68)));
}

// One pixel through a HueSat table entry, step by step as the filter's contract says.
template <class Px>
void hueSatReference(const HueSat::Entry& e, const std::uint32_t* in, std::uint32_t* out)
{
    using S = typename Px::Sample;
    const S p[3] = {S(in[0]), S(in[1]), S(in[2])};
    const Hsl hsl = rgbToHsl<Px>(p);
    const float sigma = e.saturation;
    // A positive change grows steeply: 0.5 gives a factor of about 0.95 and 1 gives about 98.99.
    // The 1.01 keeps the divisor away from zero at a change of 1. A negative change is used
    // directly, so -1 takes the whole saturation away.
    const float factor = sigma > 0.0f ? -1.0f / (sigma - 1.01f) - 1.01f : sigma;
    const float s = hsl.s + factor * hsl.s;
    float h = hsl.h + e.hueShift;
    while (h > 1.0f)
        h = h - 1.0f;
    while (h < 0.0f)
        h = h + 1.0f;
    // Saturation and lightness are clamped only here, after the change has been applied, because
    // the factor can carry s far beyond 1.
    Pixel<Px> px = hslToRgb<Px>({h, std::clamp(s, 0.0f, 1.0f), std::clamp(hsl.l, 0.0f, 1.0f)});
    // Rounds half away from zero, converts with saturation and only then clamps to the sample
    // range, so an overshooting step ends at 0 or full scale instead of wrapping.
    const auto rounded = [](float v) { return clampSample<Px>(saturatingTrunc(roundHalfAway(v))); };
    const float x = e.lightness;
    // Ranks the channels by index, not just by value, because results must be written back to the
    // right ones. Ties go to the lower index, and hi, mi and lo stay three different channels even
    // when their values are equal.
    const int hi = px[0] >= px[1] && px[0] >= px[2] ? 0 : px[1] >= px[2] ? 1 : 2;
    const int o1 = hi == 0 ? 1 : 0, o2 = hi == 2 ? 1 : 2;
    const int mi = px[o1] >= px[o2] ? o1 : o2, lo = mi == o1 ? o2 : o1;
    const std::int32_t max = px[hi], mid = px[mi], min = px[lo], range = max - min;
    // The range test keeps greys out of this step and also protects the divisions by range below.
    if (x != 0.0f && range != 0) {
        const std::int32_t avg = (max + min) / 2;
        // For (200, 40, 40) avg is 120 and mid - min is 0, so the first choice gives 0 - 120 + 40
        // = -80, which is raised to 0. With x at 0.5 both lower channels then move by 160 * 0.5,
        // to 120.
        const std::int32_t v =
            std::max(0, mid - min < max - mid ? (mid - min) - avg + mid : (max - mid) - mid + avg);
        if (x < 0.0f) {
            px[hi] = rounded(float(max) - float(v + min - max) * x);
            // The division is between integers on purpose of matching the filter: (mid - min) /
            // range is 1 when mid equals max and 0 otherwise. The quotient (max - mid) / range in
            // the other branch is likewise 1 only when mid equals min. Floating-point division
            // would give other results for every middle value in between.
            px[mi] = rounded(float(mid) - float((mid - min) / range * v + min - mid) * x);
        } else if (x > 0.0f) {
            px[mi] = rounded(float(mid) + float(max - (max - mid) / range * v - mid) * x);
            px[lo] = rounded(float(min) + float(max - v - min) * x);
        }
    }
    // The whole-circle lightness comes last and works on the channels already changed above. A
    // positive w moves each channel by that share of its distance to full scale, a negative one by
    // that share of its distance to zero.
    const float w = e.masterLightness;
    for (int c = 0; c < 3; ++c) {
        // The sum is formed in 64 bits, which leaves room for a very large step before the clamp
        // brings it back into range.
        const std::int64_t v = px[c];
        const float step = w > 0.0f ? w * float(Px::kMax - v) : w * float(v);
        out[c] = w != 0.0f ? clampSample<Px>(v + saturatingTrunc(roundHalfAway(step))) : px[c];
    }
}

// Pairs a filter with the arithmetic expected of it, so that one test body can serve several
// filters.
struct FilterCase {
    std::string name;
    std::function<PixelNodePtr(ConstPixelNodePtr)> make;
    // Handles one pixel of three samples; wide selects the 16-bit scale. It may be empty for a
    // case used only to compare depths, and calling it then would throw.
    std::function<void(const std::uint32_t* in, std::uint32_t* out, bool wide)> reference;
};

std::vector<FilterCase> filterCases()
{
    return {
        {"HueSat", [](ConstPixelNodePtr s) { return hueSat(s, {slice(0, 0, 0, 0, 120, 0, 0)}); },
         [](const std::uint32_t* in, std::uint32_t* out, bool wide) {
             // The slice gives its hue in degrees, while Hsl counts in whole turns, so 120 degrees
             // becomes a third of a turn.
             const float turn = 120.0f / 360.0f;
             wide ? turnedHue<RGB16>(in, out, turn) : turnedHue<RGB8>(in, out, turn);
         }},
        {"GreyThroughLab", greyLab,
         [](const std::uint32_t* in, std::uint32_t* out, bool wide) {
             out[0] = out[1] = out[2] = wide ? lightnessReference<RGB16>(in) : lightnessReference<RGB8>(in);
         }},
    };
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class HslAndLabFiltersTest : public test::PixelFilterTest {};

TEST_F(HslAndLabFiltersTest, LinearTables)
{
    const SrgbToLinearTable<RGB8> t8;
    const SrgbToLinearTable<RGB16> t16;
    EXPECT_EQ(t8[0], 0.0f);
    // Samples 10 and 11 sit on either side of the switch between the two sRGB branches: 10 / 255
    // is about 0.0392, below 0.04045, and 11 / 255 is about 0.0431, above it.
    EXPECT_EQ(t8[10], 10.0f / 255.0f / 12.92f);
    EXPECT_EQ(t8[11], std::pow((11.0f / 255.0f + 0.055f) / 1.055f, 2.4f));
    EXPECT_EQ(t8[255], 1.0f);
    EXPECT_EQ(t16[32768], 1.0f);
    EXPECT_EQ(t16[65535], 1.0f);  // a sample beyond full scale reads as full
}

TEST_F(HslAndLabFiltersTest, GreyThroughLabWorkedValues)
{
    // The primaries follow from the luminance weights alone. Red has a luminance of 0.2126729,
    // which is an L* of about 53.24; times 2.55 that is 135.76, truncated to 135.
    const ColorMode rgb8 = ColorModeRGB8(), rgb16 = ColorModeRGB16();
    EXPECT_EQ(runRow(rgb8, {0, 0, 0, 255, 255, 255, 128, 128, 128}, greyLab),
              (std::vector<std::uint32_t>{0, 0, 0, 254, 254, 254, 136, 136, 136}));
    EXPECT_EQ(runRow(rgb8, {255, 0, 0, 0, 255, 0, 0, 0, 255}, greyLab),
              (std::vector<std::uint32_t>{135, 135, 135, 223, 223, 223, 82, 82, 82}));
    EXPECT_EQ(runRow(rgb16, {32768, 32768, 32768, 0, 0, 0}, greyLab),
              (std::vector<std::uint32_t>{32768, 32768, 32768, 0, 0, 0}));
}

// Every 8-bit pixel: the looked-up level against the formula.
TEST(LightnessLevels8Test, EveryEightBitPixelGetsTheLevelOfItsLightness)
{
    const SrgbToLinearTable<RGB8> t;
    const LightnessLevels8& levels = LightnessLevels8::instance();
    // Counts the mismatches over all 16.7 million colors but prints just the first one, so a
    // broken table does not flood the log.
    std::int64_t wrong = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const float y = 0.2126729f * t[r] + 0.7151522f * t[g] + 0.072175f * t[b];
                const float phi = y > 0.008856f ? std::pow(y, 0.33333334f) : (903.3f * y + 16.0f) / 116.0f;
                const auto expected = static_cast<int>(std::trunc(double(116.0f * phi - 16.0f) * 2.55));
                if (levels(y) != std::clamp(expected, 0, 255) && wrong++ == 0)
                    ADD_FAILURE() << r << " " << g << " " << b << ": " << int(levels(y)) << " for " << expected;
            }
    EXPECT_EQ(wrong, 0);
}

TEST_F(HslAndLabFiltersTest, ColorRangeWorkedValues)
{
    const ColorMode rgb8 = ColorModeRGB8(), rgb16 = ColorModeRGB16();
    auto make = [](ColorMode out, int type, std::vector<double> ref, double t, double f) {
        return [=](ConstPixelNodePtr s) { return colorRange(s, out, type, ref, t, f); };
    };
    // The same numbers serve as pixel and as reference, so the distance is 0. A threshold of 5
    // selects it fully, and a threshold of 0 with a band of 10 still gives full scale at the start
    // of the band. With both at 0 nothing is selected, because the comparisons are strict.
    const std::vector<std::uint32_t> ref = {200, 100, 50};
    EXPECT_EQ(runRow(rgb8, ref, make(rgb8, 0, {200, 100, 50}, 5, 0)), (std::vector<std::uint32_t>{255, 255, 255}));
    EXPECT_EQ(runRow(rgb8, ref, make(rgb8, 0, {200, 100, 50}, 0, 10)), (std::vector<std::uint32_t>{255, 255, 255}));
    EXPECT_EQ(runRow(rgb8, ref, make(rgb8, 0, {200, 100, 50}, 0, 0)), (std::vector<std::uint32_t>{0, 0, 0}));
    // White is at L* 100; black 100 away from it; half way down the band gives half.
    EXPECT_EQ(runRow(rgb8, {255, 255, 255, 0, 0, 0}, make(rgb8, 1, {100, 0, 0}, 10, 10)),
              (std::vector<std::uint32_t>{255, 255, 255, 0, 0, 0}));
    // The distance 0 lies 10 above the threshold of -10 in a band 20 wide, so the mask is 255 *
    // 0.5 = 127.5, truncated to 127.
    EXPECT_EQ(runRow(rgb8, {0, 0, 0}, make(rgb8, 1, {0, 0, 0}, -10, 20)), (std::vector<std::uint32_t>{127, 127, 127}));
    // A 16-bit source under an 8-bit output is read as 16-bit; references beyond the range clamp.
    EXPECT_EQ(runRow(rgb16, {32768, 32768, 32768, 0, 0, 0}, make(rgb8, 0, {1e9, 1e9, 1e9}, 1, 0)),
              (std::vector<std::uint32_t>{255, 255, 255, 0, 0, 0}));
    // The mask takes its full value from the output mode, so an 8-bit source yields 32768 here.
    // The negative red reference clamps to 0 and matches black.
    EXPECT_EQ(runRow(rgb8, {0, 0, 0}, make(rgb16, 0, {-1e9, 0, 0}, 1, 0)),
              (std::vector<std::uint32_t>{32768, 32768, 32768}));
}

// Builds the expected mask in one pass without tiles: full scale below t, falling linearly to 0 at
// t + f. The references index the table directly, so they must already be valid samples.
template <class Px>
PixelBuffer colorRangeReference(const PixelBuffer& in, const std::uint32_t* refSamples, double t, double f)
{
    const SrgbToLinearTable<Px> table;
    const Lab r = Lab::fromLinear(table[refSamples[0]], table[refSamples[1]], table[refSamples[2]]);
    PixelBuffer expected(in.width, in.height);
    for (std::size_t i = 0; i < in.samples.size(); i += 3) {
        const Lab p = Lab::fromLinear(table[in.samples[i]], table[in.samples[i + 1]], table[in.samples[i + 2]]);
        const double d = std::sqrt(double(p.l - r.l) * (p.l - r.l) + double(p.a - r.a) * (p.a - r.a) +
                                   double(p.b - r.b) * (p.b - r.b));
        // With t at 20 and f at 60, a distance of 50 gives half of full scale, truncated. A zero f
        // never reaches the division, since d < t + f is then the same test that has just failed.
        const std::uint32_t m = d < t ? Px::kMax : d < t + f ? std::uint32_t(Px::kMax * (1 - (d - t) / f)) : 0;
        expected.samples[i] = expected.samples[i + 1] = expected.samples[i + 2] = m;
    }
    return expected;
}

TEST_F(HslAndLabFiltersTest, ColorRangeMultiTileRunMatchesThePerPixelReference)
{
    std::mt19937 rng(23);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const bool deep = cm == ColorModeRGB16();
        const PixelBuffer in = test::randomPixels(rng, 520, 300, cm);
        // The 16-bit reference is the 8-bit one times 128.5, so both depths select around
        // practically the same color.
        const std::uint32_t ref[3] = {deep ? 25700u : 200u, deep ? 12850u : 100u, deep ? 6425u : 50u};
        const PixelBuffer out = run(colorRange(source(in, cm), cm, 0, {double(ref[0]), double(ref[1]), double(ref[2])}, 20, 60));
        const PixelBuffer expected =
            deep ? colorRangeReference<RGB16>(in, ref, 20, 60) : colorRangeReference<RGB8>(in, ref, 20, 60);
        int worst = 0;  // the reference distance is in double precision
        for (std::size_t i = 0; i < out.samples.size(); ++i)
            worst = std::max(worst, std::abs(int(out.samples[i]) - int(expected.samples[i])));
        EXPECT_LE(worst, 1) << cm;
    }
}

// Through the whole range of the cube root (sampled): the exact power rounded once, so
// within an ulp of powf, and equal to it in all but a few hundredths of a per cent.
TEST(LabTest, CubeRootIsTheExactPowerRoundedOnce)
{
    // Positive floats are ordered like their bit patterns, so stepping through the integers walks
    // the range evenly in representable values. The start lies just above 0.008856, where the cube
    // root branch begins, and a stride of 37 leaves about 1.5 million samples.
    const std::uint32_t first = std::bit_cast<std::uint32_t>(0.008857f);
    const std::uint32_t last = std::bit_cast<std::uint32_t>(1.0001f);
    std::int64_t count = 0, inexact = 0, offPowf = 0;
    for (std::uint32_t bits = first; bits <= last; bits += 37) {
        const float t = std::bit_cast<float>(bits);
        const float got = Lab::cubeRoot(t);
        // The exponent is the float 0.33333334f widened to double, not 1.0 / 3, so that both
        // powers use exactly the same exponent and differ only by rounding.
        const float exact = float(std::pow(double(t), double(0.33333334f)));
        const float libm = std::pow(t, 0.33333334f);
        ++count;
        inexact += got != exact;
        offPowf += got != libm;
        // Both values are positive, so the difference of their bit patterns is the number of
        // representable floats between them.
        const std::int64_t ulps = std::int64_t(std::bit_cast<std::int32_t>(got)) - std::bit_cast<std::int32_t>(libm);
        ASSERT_LE(std::abs(ulps), 1) << t;
    }
    EXPECT_LE(inexact, 1);
    EXPECT_LT(double(offPowf) / double(count), 0.001);
    EXPECT_EQ(Lab::phiExact(0.0f), 16.0f / 116.0f);
    EXPECT_EQ(Lab::phiExact(1.0f), 1.0f);
}

TEST_F(HslAndLabFiltersTest, HueSatWorkedValues)
{
    const ColorMode rgb8 = ColorModeRGB8();
    const std::vector<std::uint32_t> in = {200, 40, 10, 30, 90, 160, 128, 128, 128};
    auto make = [](std::vector<SliceDef> s) { return [s](ConstPixelNodePtr src) { return hueSat(src, s); }; };
    std::vector<std::uint32_t> roundTrip(in.size());
    for (std::size_t i = 0; i < in.size(); i += 3)
        turnedHue<RGB8>(&in[i], &roundTrip[i], 0.0f);
    // Even without slices the pixels pass through HSL and back, so the result is compared with
    // that round trip rather than with the input.
    EXPECT_EQ(runRow(rgb8, in, make({})), roundTrip);
    EXPECT_EQ(runRow(rgb8, in, make({slice(0, 0, 0, 0, 0, 0, 1)})), std::vector<std::uint32_t>(9, 255));
    EXPECT_EQ(runRow(rgb8, in, make({slice(10, 10, 10, 10, 0, 0, -1)})), std::vector<std::uint32_t>(9, 0));
    // A whole-circle slice takes its lightness in the unit of a hue slice: half of it moves
    // (200, 40, 40) half way to white, where a hue slice's step lifts the two lower channels.
    const std::vector<std::uint32_t> red = {200, 40, 40};
    // Red moves by 0.5 * 55 = 27.5, rounded to 28, and the others by 0.5 * 215 = 107.5, rounded to
    // 108.
    EXPECT_EQ(runRow(rgb8, red, make({slice(0, 0, 0, 0, 0, 0, 0.5)})), (std::vector<std::uint32_t>{228, 148, 148}));
    EXPECT_EQ(runRow(rgb8, red, make({slice(0, 0, 360, 360, 0, 0, 0.5)})), (std::vector<std::uint32_t>{200, 120, 120}));
    EXPECT_EQ(runRow(ColorModeRGB16(), {25700, 5140, 5140}, make({slice(0, 0, 0, 0, 0, 0, -0.5)})),
              (std::vector<std::uint32_t>{12850, 2570, 2570}));
    // Saturation -1 over every hue turns each pixel grey; a whole turn of hue changes nothing.
    const std::vector<std::uint32_t> grey = runRow(rgb8, in, make({slice(0, 0, 360, 360, 0, -1, 0)}));
    for (std::size_t i = 0; i < grey.size(); i += 3)
        EXPECT_TRUE(grey[i] == grey[i + 1] && grey[i] == grey[i + 2]) << i;
    EXPECT_EQ(runRow(rgb8, in, make({slice(0, 0, 0, 0, 360, 0, 0)})), roundTrip);
    // A grey pixel is left alone by the per-hue lightness step.
    EXPECT_EQ(runRow(rgb8, {128, 128, 128}, make({slice(0, 0, 360, 360, 0, 0, 0.5)})),
              (std::vector<std::uint32_t>{128, 128, 128}));
}

// A one-level gap between channels is a gap at 16 bits, though neighbouring levels lie
// 128 or 129 samples apart there: an 8-bit picture carried up (as a look does) and its
// 16-bit file (levels times 257, read back a sample off here and there) come out within
// a level of each other.
TEST_F(HslAndLabFiltersTest, HueSatTakesAOneLevelGapForAGapWhereverItLiesAt16Bits)
{
    const std::vector<std::uint32_t> in = {87, 154, 155, 154, 155, 154, 100, 101, 200, 31, 30, 30};
    auto make = [](ConstPixelNodePtr src) { return hueSat(src, {slice(0, 0, 360, 360, 0, 0.6, 0)}); };
    std::vector<std::uint32_t> carried(in.size()), file(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        carried[i] = std::uint32_t(level8To16(std::int32_t(in[i])));
        file[i] = sampleFromFile16(std::uint16_t(in[i] * 257));
    }
    const std::vector<std::uint32_t> fromCarried = runRow(ColorModeRGB16(), carried, make);
    const std::vector<std::uint32_t> fromFile = runRow(ColorModeRGB16(), file, make);
    // The limit of 129 is the larger of the two distances between neighbouring 8-bit levels on the
    // 16-bit scale.
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_LE(std::abs(std::int32_t(fromCarried[i]) - std::int32_t(fromFile[i])), 129) << i;
}

TEST_F(HslAndLabFiltersTest, HueSatTables)
{
    auto src = source(PixelBuffer(1, 1), ColorModeRGB8());
    // A saturation change of 1 makes each table entry equal to the slice's weight at that degree.
    // The rise and the fall are both 30 degrees long, so 15 and 75 read one half, and 89 still
    // holds a thirtieth.
    const HueSat::Table ramp = hueSat(src, {slice(0, 30, 60, 90, 0, 1, 0)})->buildTable();
    const std::pair<int, float> weights[] = {{0, 0.0f}, {15, 0.5f}, {30, 1.0f}, {60, 1.0f},
                                             {75, 0.5f}, {89, 1.0f - 29.0f / 30.0f}, {90, 0.0f}, {200, 0.0f}};
    for (const auto& [degree, w] : weights)
        EXPECT_EQ(ramp[degree].saturation, w) << degree;

    // The edges run through 0 degrees: up from 330 to 350, full as far as 10, down to 30. Only the
    // two outer edges themselves have no weight.
    const HueSat::Table wrap = hueSat(src, {slice(330, 350, 10, 30, 36, 0, 0)})->buildTable();
    for (int x = 0; x < 360; ++x)
        EXPECT_EQ(wrap[x].hueShift != 0.0f, x <= 29 || x >= 331) << x;  // 330 has weight 0

    // Saturations of both kinds of slice add up and are limited: 0.7 + 0.6 becomes 1. The
    // lightness values stay in separate fields and are not limited in the table.
    const HueSat::Table whole =
        hueSat(src, {slice(0, 0, 360, 360, 0, 0.7, 50), slice(0, 0, 0, 0, 0, 0.6, 20)})->buildTable();
    for (const HueSat::Entry& e : whole) {
        EXPECT_EQ(e.lightness, 50.0f);
        EXPECT_EQ(e.masterLightness, 20.0f);
        EXPECT_EQ(e.saturation, 1.0f);
    }
}

TEST_F(HslAndLabFiltersTest, HostileHueSatKnobsStayInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Mixes edges out of order and outside the circle, values at and beyond the 32-bit integer
    // limits, infinities and NaN, because the edges and the hue have to end up as table degrees.
    const std::vector<SliceDef> slices = {
        slice(1e12, -1e12, 725, -725, 1e12, 1e30, -1e30), slice(nan, nan, nan, nan, nan, nan, nan),
        slice(-361, 5000, -2147483648.0, 359, -1e15, -inf, inf), slice(359, 0, 0, 1, 2147483647.0, 5, 1e6)};
    std::mt19937 rng(3);
    const ColorMode rgb16 = ColorModeRGB16();
    auto hs = hueSat(source(test::randomPixels(rng, 300, 20, rgb16), rgb16), slices);
    for (const HueSat::Entry& e : hs->buildTable())
        EXPECT_TRUE(e.saturation >= -1.0f && e.saturation <= 1.0f);
    for (std::uint32_t s : run(hs).samples)
        ASSERT_LE(s, 32768u);
}

TEST_F(HslAndLabFiltersTest, MultiTileRunsMatchThePerPixelReference)
{
    std::mt19937 rng(11);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 520, 300, cm);  // 3 x 2 tiles, partial at the edges
        auto src = source(in, cm);
        for (const FilterCase& f : filterCases()) {
            const PixelBuffer out = run(f.make(src));
            PixelBuffer expected(in.width, in.height);
            for (std::size_t i = 0; i < in.samples.size(); i += 3)
                f.reference(&in.samples[i], &expected.samples[i], cm == ColorModeRGB16());
            // Compares for exact equality, so the references must follow the filters down to the
            // order of their float operations.
            EXPECT_EQ(out.samples, expected.samples) << f.name << " " << cm;
        }
    }
}

TEST_F(HslAndLabFiltersTest, HueSatLanesMatchThePerPixelStepsForEveryChange)
{
    std::mt19937 rng(29);
    // Each table joins hue slices with one whole-circle slice, so both lightness steps run on the
    // same pixel. The signs differ between the tables, and lightness values such as 35 and -60
    // drive channels into the clamp.
    const std::vector<std::vector<SliceDef>> tables = {
        {slice(20, 60, 120, 200, 40, 0.6, 0.8), slice(0, 0, 0, 0, -30, -0.2, 35)},
        {slice(300, 340, 30, 90, -170, 1, -0.7), slice(100, 140, 200, 260, 90, -1, 0.5),
         slice(5, 5, 5, 5, 0, 0.3, -60)},
    };
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()})
        for (const auto& slices : tables) {
            PixelBuffer in = test::randomPixels(rng, 300, 40, cm);
            // First a grid of values next to the ends and the middle, where channels lie
            // within the tolerance of each other without being equal.
            const std::uint32_t near8[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
            const std::uint32_t near16[] = {0, 1, 127, 128, 16384, 16385, 32640, 32767, 32768};
            const std::uint32_t* grid = cm == ColorModeRGB16() ? near16 : near8;
            // The base-9 digits of i choose the three channels, which covers all 729 combinations
            // of the grid values. The remaining pixels of the 12000 stay random.
            for (int i = 0; i < 9 * 9 * 9; ++i)
                for (int c = 0, k = i; c < 3; ++c, k /= 9)
                    in.samples[std::size_t(3 * i + c)] = grid[k % 9];
            auto hs = hueSat(source(in, cm), slices);
            const HueSat::Table table = hs->buildTable();
            PixelBuffer expected(in.width, in.height);
            for (std::size_t i = 0; i < in.samples.size(); i += 3) {
                const bool deep = cm == ColorModeRGB16();
                const typename RGB16::Sample p16[3] = {std::uint16_t(in.samples[i]), std::uint16_t(in.samples[i + 1]),
                                                       std::uint16_t(in.samples[i + 2])};
                const typename RGB8::Sample p8[3] = {std::uint8_t(in.samples[i]), std::uint8_t(in.samples[i + 1]),
                                                     std::uint8_t(in.samples[i + 2])};
                const float h = deep ? rgbToHsl<RGB16>(p16).h : rgbToHsl<RGB8>(p8).h;
                // The table is indexed by the nearest whole degree. A hue of 0.999 turns is 359.64
                // degrees and rounds to 360, which the remainder folds back to entry 0.
                const std::int32_t k = saturatingTrunc(roundHalfAway(h * 360.0f)) % 360;
                if (deep)
                    hueSatReference<RGB16>(table[k], &in.samples[i], &expected.samples[i]);
                else
                    hueSatReference<RGB8>(table[k], &in.samples[i], &expected.samples[i]);
            }
            EXPECT_EQ(run(hs).samples, expected.samples) << cm;
        }
}

TEST_F(HslAndLabFiltersTest, SixteenBitResultsReducedTo8BitsStayWithin2Levels)
{
    const auto [src8, src16] = sourcesAtBothDepths(17, 64, 64);
    std::vector<FilterCase> cases = filterCases();
    // Adds a case that changes hue, saturation and both kinds of lightness. It has no reference,
    // since only the two depths are compared here.
    cases.push_back({"HueSat, every change",
                     [](ConstPixelNodePtr s) {
                         return hueSat(s, {slice(0, 0, 0, 0, -50, 0.3, 20), slice(0, 0, 360, 360, 0, 0, 0.4)});
                     },
                     {}});
    for (const FilterCase& f : cases) {
        EXPECT_LE(worstReducedDifference(run(f.make(src8)), run(f.make(src16))), 2) << f.name;
    }
}

TEST_F(HslAndLabFiltersTest, OtherColorModesFail)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    auto src = boost::make_shared<ImageNode>(Image::createAtOrigin(pixels, {10, 10}, mask));
    // The last two cases differ in where the unsupported mode sits: once as the output over a good
    // source, once as the source under a good output. The nodes are built outside the try block,
    // so the error has to come from running them.
    const std::pair<PixelNodePtr, std::string> cases[] = {
        {hueSat(src, {}), "HueSat can't handle the color mode 5"},
        {greyLab(src), "GreyThroughLab preflight can't handle the color mode 5"},
        {colorRange(source(PixelBuffer(2, 2), ColorModeRGB8()), mask, 0, {0, 0, 0}, 1, 1),
         "ColorRange preflight can't handle the color mode 5"},
        {colorRange(src, ColorModeRGB8(), 0, {0, 0, 0}, 1, 1), "ColorRange preflight can't handle the color mode 5"}};
    for (const auto& [node, message] : cases) {
        // Stays in place if nothing is thrown, and since it contains none of the messages, the
        // missing error is reported as a failure.
        std::string failure = "no error";
        try {
            run(node);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        EXPECT_NE(failure.find(message), std::string::npos) << failure;
    }
}

TEST_F(HslAndLabFiltersTest, Descriptions)
{
    auto src = source(PixelBuffer(4, 4), ColorModeRGB8());
    std::ostringstream srcText, lab, hs;
    src->print(srcText);
    greyLab(src)->print(lab);
    EXPECT_EQ(lab.str(), "GreyThroughLab(\"lab\", src=" + srcText.str() + ")");
    EXPECT_EQ(greyLab(src)->dotShape(), "hexagon");
    std::ostringstream range, mode;
    colorRange(src, ColorModeRGB16(), 1, {0, 0, 0}, 1, 1)->print(range);
    mode << ColorModeRGB16();
    EXPECT_EQ(range.str(), "ColorRange(\"range\", color_type=1, type=" + mode.str() + ", src=" + srcText.str() + ")");
    hueSat(src, {slice(1, 2, 3, 4, 5, 6, 7)})->print(hs);
    // Finding the text at position 0 makes this a prefix check. Together with the next two it
    // fixes the frame of the description and leaves the printed form of each knob's values open.
    EXPECT_EQ(hs.str().rfind("HueSat(\"hs\", (\"k\"", 0), 0u) << hs.str();
    EXPECT_NE(hs.str().find(")[\"k\""), std::string::npos) << hs.str();
    EXPECT_TRUE(hs.str().ends_with("], src=" + srcText.str() + ")")) << hs.str();
}

} // namespace
} // namespace hm

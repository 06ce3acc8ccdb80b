/*
 * Checks the conversions between RGB pixels and the Hsl and Hcy forms, with 8-bit samples up to
 * 255 and 16-bit ones up to 0x8000. Small helpers come first, then fixed values in each direction,
 * then round trips over a grid of colours, and last inputs that no pixel could produce. Hues run
 * from 0 to 1 for the full circle, so green lies at 1/3.
 */
#include "tincture/nodes/filter/ColorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace hm {
namespace {

template <class Px>
::testing::AssertionResult within(const Pixel<Px>& actual, const Pixel<Px>& expected, int levels)
{
    // Samples are widened to int before subtracting, so the difference keeps its sign. The first
    // channel off by more than the allowed levels fails with both pixels printed.
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(actual[c]) - int(expected[c])) > levels)
            return ::testing::AssertionFailure()
                   << "(" << int(actual[0]) << "," << int(actual[1]) << "," << int(actual[2]) << ") vs ("
                   << int(expected[0]) << "," << int(expected[1]) << "," << int(expected[2]) << ")";
    return ::testing::AssertionSuccess();
}

TEST(ColorMathTest, HueStep)
{
    EXPECT_EQ(hueToRgb(0.2f, 0.8f, 1.0f), 0.2f);
    // Hue wraps around the circle, so -0.25 and 0.75 must give the same value.
    EXPECT_EQ(hueToRgb(0.2f, 0.8f, -0.25f), hueToRgb(0.2f, 0.8f, 0.75f));
    EXPECT_EQ(hueToRgb(0.2f, 0.8f, 0.4f), 0.8f);
    // The tolerance lies close to 1/255, about 0.00392: a gap of 0.0039 counts as equal and 0.004
    // does not.
    EXPECT_TRUE(nearlyEqual(0.5f, 0.5f + 0.0039f));
    EXPECT_FALSE(nearlyEqual(0.5f, 0.5f + 0.004f));
    EXPECT_EQ(clampSample8(-1), 0);
    EXPECT_EQ(clampSample8(256), 255);
    EXPECT_EQ(clampSample8(77), 77);
}

// The conversions' worked values, at both depths.
TEST(ColorMathTest, ToCylindrical)
{
    struct Case {
        Pixel<RGB8> p8;
        Pixel<RGB16> p16;
        Hsl hsl;
        Hcy hcy;
    };
    // The 16-bit grey is the 8-bit one rescaled: 90 * 32768 / 255 is 11565.2, stored as 11565.
    // That lost fraction is why lightness and luma are compared with a tolerance.
    const Case cases[] = {
        {{90, 90, 90}, {11565, 11565, 11565}, {0, 0, 90 / 255.0f}, {0, 0, 90 / 255.0f}},
        {{255, 0, 0}, {0x8000, 0, 0}, {0, 1, 0.5f}, {0, 1, 0.30f}},
        {{0, 255, 0}, {0, 0x8000, 0}, {1 / 3.0f, 1, 0.5f}, {1 / 3.0f, 1, 0.59f}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Hsl h8 = rgbToHsl<RGB8>(c.p8.data()), h16 = rgbToHsl<RGB16>(c.p16.data());
        const Hcy y8 = rgbToHcy<RGB8>(c.p8.data()), y16 = rgbToHcy<RGB16>(c.p16.data());
        for (const Hsl& h : {h8, h16}) {
            EXPECT_FLOAT_EQ(h.h, c.hsl.h);
            EXPECT_FLOAT_EQ(h.s, c.hsl.s);
            EXPECT_NEAR(h.l, c.hsl.l, 1e-4);
        }
        for (const Hcy& y : {y8, y16}) {
            EXPECT_FLOAT_EQ(y.h, c.hcy.h);
            EXPECT_FLOAT_EQ(y.c, c.hcy.c);
            EXPECT_NEAR(y.y, c.hcy.y, 1e-4);
        }
    }
    // Red lies within 1/255 of the maximum green, so red decides the sextant.
    const Pixel<RGB16> nearlyYellow{32700, 32768, 16384};
    // The gap is 68 / 32768, about 0.0021. Decided by red, the hue is (32768 - 16384) / 16384 / 6,
    // exactly 1/6; decided by green it would come to about 0.1674.
    EXPECT_EQ(rgbToHsl<RGB16>(nearlyYellow.data()).h, 1.0f / 6.0f);
    EXPECT_EQ(rgbToHcy<RGB16>(nearlyYellow.data()).h, 1.0f / 6.0f);
}

TEST(ColorMathTest, FromCylindrical)
{
    EXPECT_EQ(hslToRgb<RGB8>({0, 1, 0.5f}), (Pixel<RGB8>{255, 0, 0}));
    EXPECT_EQ(hslToRgb<RGB16>({0, 1, 0.5f}), (Pixel<RGB16>{0x8000, 0, 0}));
    EXPECT_EQ(hslToRgb<RGB8>({0.3f, 0.001f, 0.4f}), (Pixel<RGB8>{102, 102, 102}));        // round(102.0)
    // A saturation this small must count as none: applied, it would spread the 16-bit channels
    // over about 26 levels instead of giving three equal ones.
    EXPECT_EQ(hslToRgb<RGB16>({0.3f, 0.001f, 0.4f}), (Pixel<RGB16>{13107, 13107, 13107}));  // round(13107.2)

    EXPECT_EQ(hcyToRgb<RGB8>({0, 1, 0.3f}), (Pixel<RGB8>{255, 0, 0}));
    EXPECT_EQ(hcyToRgb<RGB16>({0, 1, 0.3f}), (Pixel<RGB16>{0x8000, 0, 0}));
    // Too little luma for the chroma: the chroma scales to 1/3.
    EXPECT_TRUE(within<RGB8>(hcyToRgb<RGB8>({0, 1, 0.1f}), {85, 0, 0}, 1));
    // Full scale over 3 is 10922.7. The 128 levels allowed here are about one 8-bit level,
    // matching the check above.
    EXPECT_TRUE(within<RGB16>(hcyToRgb<RGB16>({0, 1, 0.1f}), {10923, 0, 0}, 128));
}

// Converting there and back keeps a pixel within a level or two (truncation, and the
// tolerance that lets a near-maximum channel decide the hue).
TEST(ColorMathTest, RoundTrips)
{
    // The strides visit 52 * 86 * 37 = 165464 colours, including black and both ends of the red
    // and green ranges.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 7) {
                const Pixel<RGB8> p{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
                ASSERT_TRUE(within<RGB8>(hslToRgb<RGB8>(rgbToHsl<RGB8>(p.data())), p, 2));
                ASSERT_TRUE(within<RGB8>(hcyToRgb<RGB8>(rgbToHcy<RGB8>(p.data())), p, 2));
            }
}

// Values no pixel produces still give samples in range, and the hue reduction ends.
TEST(ColorMathTest, WildInputsGiveSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // At 1e30f or infinity, subtracting 1 leaves a float unchanged, so a hue reduced in steps of
    // one turn would never finish; such a mistake would show as a hang here.
    const float wild[] = {nan, inf, -inf, 1e30f, -1e30f, 7.5f, -3.0f, 2.0f};
    for (float a : wild)
        for (float b : wild) {
            for (const Pixel<RGB16>& p : {hslToRgb<RGB16>({a, b, a}), hslToRgb<RGB16>({0.5f, a, b}),
                                          hcyToRgb<RGB16>({a, b, 0.5f}), hcyToRgb<RGB16>({0.2f, a, b})})
                for (int s : p)
                    EXPECT_LE(s, 0x8000) << a << " " << b;
        }
}

} // namespace
} // namespace hm

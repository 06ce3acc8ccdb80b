/*
 * Checks the surface blur, in which a sample becomes the weighted mean of the window levels within
 * a threshold of it. surface builds the knobs, contextFor turns them into the context with
 * weights, window radius and band rows, and bruteForceSample uses that context to work out single
 * samples from a direct count. Other tests compare the filter with itself: tiled with whole, 16
 * bits with 8, and one way of giving the radius with another. Because the brute force takes its
 * weights from the context, the weight tables have a test of their own.
 */
#include "tincture/nodes/filter/SurfaceBlur.h"

#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/nodes/filter/defaultKnob.h"
#include "tincture/numberKnobValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

namespace hm {
namespace {

using test::PixelBuffer;

// The range is wide enough to hold the radius of 1e12 used further down.
Knob num(double v) { return defaultKnob("k", -1e30, 1e30, 0, 0, v); }

// An absolute radius: with the full size unset it is the radius in pixels.
SurfaceBlurParams surface(double radius, int mode, int threshold, int step = 1)
{
    SurfaceBlurParams p;
    p.name = "sb";
    p.radiusType = 1;
    p.mode = mode;
    p.radius = num(radius);
    // The knob holds half the threshold and contextFor doubles it again, so callers give whole
    // levels and odd ones survive: 15 is stored as 7.5 and read back as 15.
    p.threshval = num(threshold / 2.0);
    p.levelstep = num(step);
    return p;
}

SurfaceBlurContext contextFor(const SurfaceBlurParams& p, int width)
{
    // The width cancels out but for rounding: the product is cut to float before the division,
    // which can move the last bit of the radius.
    const float r = static_cast<float>(numberKnobValue(p.radius) * width) / static_cast<float>(width);
    return SurfaceBlurContext(r, static_cast<std::int32_t>(2 * numberKnobValue(p.threshval)),
                              static_cast<std::int32_t>(numberKnobValue(p.levelstep)), p.mode);
}

// The surface blur of one 8-bit sample, counting its window directly; radius >= 1.
int bruteForceSample(const PixelBuffer& b, int x, int y, int c, const SurfaceBlurContext& k, int step)
{
    const int R = k.windowRadius();
    // Positions outside the image count the nearest edge sample, so the total is always (2R + 1)
    // squared.
    std::vector<std::int64_t> hist(256, 0);
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx)
            ++hist[b.at(std::clamp(x + dx, 0, b.width - 1), std::clamp(y + dy, 0, b.height - 1))[c]];
    const int v = static_cast<int>(b.at(x, y)[c]);
    std::int64_t sum = 0, wsum = 0;
    // Steps count from the lower end of the range, after it is clamped to 0, and not from v. With
    // v = 100, threshold 60 and step 3 the levels are 40, 43 and so on, which meets 100; with v =
    // 20 they are 0, 3, ..., 18, 21, and v itself is passed over.
    for (int f = std::max(v - k.threshold, 0); f <= std::min(v + k.threshold, 255); f += step) {
        // The weights are stored by level difference shifted by 255, so -255..255 maps to 0..510.
        sum += hist[f] * k.weights[255 + f - v] * f;
        wsum += hist[f] * k.weights[255 + f - v];
    }
    // The mean is truncated. If no visited level has both a count and a weight, the sample keeps
    // its value, which also avoids a division by zero.
    return wsum != 0 ? static_cast<int>(sum / wsum) : v;
}

class SurfaceBlurTest : public test::PixelFilterTest {
protected:
    PixelBuffer blur(const PixelBuffer& in, const ColorMode& cm, const SurfaceBlurParams& p)
    {
        return run(boost::make_shared<SurfaceBlur>(p, source(in, cm)));
    }
};

TEST_F(SurfaceBlurTest, WeightTablesAsTheModesDefineThem)
{
    // Looks up the weight of a level d above the centre sample, for a context of radius 2 and
    // level step 1.
    const auto w = [](int mode, int t, int d) { return SurfaceBlurContext(2, t, 1, mode).weights[255 + d]; };
    // The tables are not symmetric around 0. Here one level up weighs as much as the sample's own
    // level, and in mode 2 five levels up weigh 5 while three down already weigh 4.
    EXPECT_EQ(w(1, 10, 0), 255);
    EXPECT_EQ(w(1, 10, 1), 255);
    EXPECT_EQ(w(1, 10, -10), 245);
    EXPECT_EQ(w(2, 10, 0), 1);
    EXPECT_EQ(w(2, 10, 5), 5);
    EXPECT_EQ(w(2, 10, -3), 4);
    // Peaks, T = 4: zero at d = 1 and 1 +- 2, 1 next to d = 1, 2 at the far ends.
    const int peaks[] = {2, 1, 0, 1, 0, 1, 0, 1, 2};
    for (int d = -3; d <= 5; ++d)
        EXPECT_EQ(w(3, 4, d), peaks[d + 3]) << "d=" << d;
    // Gaussian: one entry at threshold 0 (sigma 0), the bell otherwise.
    for (int d = -255; d <= 255; ++d)
        EXPECT_EQ(w(0, 0, d), d == 0 ? 1 : 0);
    // The weights are integers, so the bell is coarse: 4 in the middle and 0 by a difference of
    // 30.
    EXPECT_EQ(w(0, 10, 0), 4);
    EXPECT_EQ(w(0, 10, 30), 0);
    // Knob values from a file: bands and steps stay usable.
    EXPECT_EQ(SurfaceBlurContext(36, 10, 0, 9).mode, 0);
    EXPECT_EQ(SurfaceBlurContext(36, 10, 0, 0).numhist, 6);
    // A step of 256 already passes every 8-bit level after the first, so a larger one can be cut
    // to it without changing which levels are visited.
    EXPECT_EQ(SurfaceBlurContext(36, 10, 1 << 30, 0).levelStep, 256);
    // The margin is in whole pixels: a radius of 0.5 still needs one neighbour, and a negative
    // radius needs none.
    EXPECT_EQ(SurfaceBlurContext(0.5f, 0, 1, 0).margin(), 1);
    EXPECT_EQ(SurfaceBlurContext(-3, 0, 1, 0).margin(), 0);
}

TEST_F(SurfaceBlurTest, MatchesABruteForceWindowCount)
{
    std::mt19937 rng(5);
    const PixelBuffer in = test::randomPixels(rng, 37, 23, ColorModeRGB8());
    struct Case {
        double radius;
        int mode, threshold;
    };
    // The wide valley's weighted differences need more than 16 bits; the others fit them.
    for (const Case& k : {Case{3.9, 0, 10}, Case{2, 1, 30}, Case{6.5, 2, 15}, Case{9, 3, 9}, Case{4, 1, 255},
                          Case{5, 2, 255}, Case{0.5, 1, 40}, Case{0.25, 2, 20}}) {
        SCOPED_TRACE(k.radius);
        const SurfaceBlurParams p = surface(k.radius, k.mode, k.threshold);
        const SurfaceBlurContext c = contextFor(p, in.width);
        EXPECT_EQ(c.narrowLanes, k.mode != 2 || k.threshold < 128);
        // Below radius 1 the blur is mixed with the source in 128ths: 0.25 gives a = 32, so a
        // sample of 100 whose blur is 110 becomes (100 * 96 + 110 * 32) / 128 = 102, truncated.
        // From radius 1 on, a is 128 and the blur stands alone.
        const int a = k.radius < 1 ? static_cast<int>(c.radius * 128.0) : 128;
        const PixelBuffer out = blur(in, ColorModeRGB8(), p);
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int s = static_cast<int>(in.at(x, y)[ch]);
                    const int b = bruteForceSample(in, x, y, ch, c, 1);
                    ASSERT_EQ(static_cast<int>(out.at(x, y)[ch]), (s * (128 - a) + b * a) / 128)
                        << "(" << x << ", " << y << ")";
                }
    }
}

TEST_F(SurfaceBlurTest, LevelStepCountsFromTwelveBandRows)
{
    std::mt19937 rng(6);
    const PixelBuffer in = test::randomPixels(rng, 160, 150, ColorModeRGB8());
    const SurfaceBlurParams p = surface(145, 1, 60, 3);
    const SurfaceBlurContext c = contextFor(p, in.width);
    // The level step is expected to matter at 12 band rows, so the comparisons below mean nothing
    // if the radius gives another number.
    ASSERT_EQ(c.numhist, 12);
    const PixelBuffer out = blur(in, ColorModeRGB8(), p);
    const PixelBuffer stepOne = blur(in, ColorModeRGB8(), surface(145, 1, 60, 1));
    // Guards against a step that is ignored in both runs.
    EXPECT_NE(out.samples, stepOne.samples);
    // A window of radius 145 has 291 x 291 positions, so the direct count is made for 60 random
    // pixels and not for the whole picture.
    for (int k = 0; k < 60; ++k) {
        const int x = std::uniform_int_distribution<int>(0, in.width - 1)(rng);
        const int y = std::uniform_int_distribution<int>(0, in.height - 1)(rng);
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(static_cast<int>(out.at(x, y)[ch]), bruteForceSample(in, x, y, ch, c, 3));
    }
}

TEST_F(SurfaceBlurTest, SettingsThatKeepEverySampleKeepEveryBitAtBothDepths)
{
    std::mt19937 rng(7);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 70, 40, cm);
        EXPECT_EQ(blur(in, cm, surface(0, 1, 40)).samples, in.samples) << "radius 0";
        EXPECT_EQ(blur(in, cm, SurfaceBlurParams{}).samples, in.samples) << "the defaults";
        // In mode 0 a threshold of 0 leaves weight on the sample's own level alone, so the mean is
        // that level.
        EXPECT_EQ(blur(in, cm, surface(6, 0, 0)).samples, in.samples) << "threshold 0";
        EXPECT_EQ(blur(in, cm, surface(std::nan(""), 1, 40)).samples, in.samples) << "NaN radius";
    }
    PixelBuffer white(30, 20);
    // A flat picture at 0x8000 has to come back at exactly that value, as the mean of equal
    // samples.
    std::fill(white.samples.begin(), white.samples.end(), 0x8000u);
    EXPECT_EQ(blur(white, ColorModeRGB16(), surface(3, 2, 40)).samples, white.samples);
}

TEST_F(SurfaceBlurTest, SixteenBitsLookLikeEightBits)
{
    const auto [in8, in16] = sourcesAtBothDepths(8, 90, 70);
    // One radius takes the path that mixes in the source, the other the full blur.
    for (const double radius : {0.5, 4.0}) {
        const PixelBuffer out8 = run(boost::make_shared<SurfaceBlur>(surface(radius, 1, 30), in8));
        const PixelBuffer out16 = run(boost::make_shared<SurfaceBlur>(surface(radius, 1, 30), in16));
        EXPECT_LE(worstReducedDifference(out8, out16), 2) << radius;
    }
}

TEST_F(SurfaceBlurTest, TiledRunsEqualTheWholeImageWithoutSeams)
{
    std::mt19937 rng(9);
    struct Case {
        double radius;
        int mode, threshold, step;
        const ColorMode& cm;
    };
    // Radii below 1, fractional, several band heights, and tiles of 2 x 2 base tiles.
    for (const Case& k : {Case{0.5, 1, 40, 1, ColorModeRGB8()}, Case{2.5, 0, 30, 1, ColorModeRGB8()},
                          Case{9, 3, 20, 1, ColorModeRGB16()}, Case{40.5, 2, 12, 1, ColorModeRGB8()},
                          Case{150, 1, 16, 2, ColorModeRGB8()}}) {
        SCOPED_TRACE(k.radius);
        const PixelBuffer in = test::randomPixels(rng, 600, 530, k.cm);
        const SurfaceBlurParams p = surface(k.radius, k.mode, k.threshold, k.step);
        const SurfaceBlurContext c = contextFor(p, in.width);
        // The reference comes from one call of blur over the whole image, with the pixel type
        // matching the colour mode.
        const PixelBuffer whole = wholeImage(in, k.cm, [&](const Image& src, const Tile& dst) {
            if (k.cm == ColorModeRGB8())
                SurfaceBlur::blur<RGB8>(c, src, dst, pixels);
            else
                SurfaceBlur::blur<RGB16>(c, src, dst, pixels);
        });
        // The lambda makes a new filter and source whenever it is called, and the results must
        // equal the single call's.
        expectEveryWorkerCountGives([&] { return boost::make_shared<SurfaceBlur>(p, source(in, k.cm)); }, whole, "surface blur");
    }
}

TEST_F(SurfaceBlurTest, RadiusFromTheKnobsIsScaledAndClampedToTheImage)
{
    std::mt19937 rng(10);
    const PixelBuffer in = test::randomPixels(rng, 40, 30, ColorModeRGB8());
    // Beyond the image the radius is the smaller side; a huge one neither fails nor
    // overflows the tile multiplier.
    const PixelBuffer side = blur(in, ColorModeRGB8(), surface(30, 1, 30));
    // The image is 40 x 30, so both 1e12 and 31, one pixel too many, must act as 30.
    EXPECT_EQ(blur(in, ColorModeRGB8(), surface(1e12, 1, 30)).samples, side.samples);
    EXPECT_EQ(blur(in, ColorModeRGB8(), surface(31, 1, 30)).samples, side.samples);
    // Absolute: pixels of the full image; relative: a fraction of the diagonal (50).
    SurfaceBlurParams p = surface(6, 1, 30);
    test::GraphRun scaled;
    // The full size is twice the source's in both directions, so an absolute radius of 6 shrinks
    // to 3 pixels here.
    scaled.fullSize = {80, 60};
    const PixelBuffer three = blur(in, ColorModeRGB8(), surface(3, 1, 30));
    EXPECT_EQ(test::pixelsOf(*scaled(*pool, pixels, boost::make_shared<SurfaceBlur>(p, source(in, ColorModeRGB8())))).samples,
              three.samples);
    p.radiusType = 0;
    // 0.06 of the diagonal of 50 is 3 pixels again.
    p.radius = num(0.06);
    EXPECT_EQ(blur(in, ColorModeRGB8(), p).samples, three.samples);
}

TEST_F(SurfaceBlurTest, DescriptionAndColourModes)
{
    const SurfaceBlurParams p = surface(2, 1, 30);
    std::ostringstream os;
    // The node is printed without a source, so constructing and printing it must both cope with
    // null.
    SurfaceBlur(p, nullptr).print(os);
    // rfind from position 0 can match just at the start, so this tests the prefix.
    EXPECT_EQ(os.str().rfind("SurfaceBlur(\"sb\", radius=", 0), 0u) << os.str();
    EXPECT_NE(os.str().find("src=(null))"), std::string::npos) << os.str();
}

} // namespace
} // namespace hm

/*
 * Checks the median blur against a plain reference that collects a window of samples and picks one
 * by rank. Most tests build parameters with medianOf(), run a MedianBlur node over a source and
 * compare samples; others call the static MedianBlur::median on a whole image, which gives a
 * result without tile borders. Radii are tried as absolute, relative and scaled values, with
 * fractions and beyond the image size. Two tests cover ranking 16-bit samples by their 8-bit
 * levels and when a graph does so.
 */
#include "tincture/nodes/filter/MedianBlur.h"

#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/nodes/filter/ToDepth.h"
#include "tincture/nodes/filter/defaultKnob.h"
#include "tincture/nodes/filter/levelsOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

namespace hm {
namespace {

using test::PixelBuffer;

// The bounds lie far outside the values used here, the largest of which is 1e15, so oversized
// radii reach the node's own limit.
Knob num(double v) { return defaultKnob("k", -1e30, 1e30, 0, 0, v); }

// An absolute radius: with the full size unset it is R in pixels.
MedianBlurParams medianOf(double radius, double threshval = 0, double levelstep = 1)
{
    MedianBlurParams p;
    p.name = "mb";
    p.radiusType = 1;
    p.radius = num(radius);
    p.threshval = num(threshval);
    p.levelstep = num(levelstep);
    return p;
}

// The (2R+1)^2 / 2-th smallest sample of the clamped window (counting from 1).
std::uint32_t sortedMedian(const PixelBuffer& b, int x, int y, int c, int R)
{
    // Coordinates outside the picture are clamped, so edge samples are counted repeatedly and the
    // window keeps its (2R+1)^2 entries everywhere.
    std::vector<std::uint32_t> w;
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx)
            w.push_back(b.at(std::clamp(x + dx, 0, b.width - 1), std::clamp(y + dy, 0, b.height - 1))[c]);
    // As an index from 0, R = 1 gives 9 / 2 - 1 = 3, the fourth of nine and one below the usual
    // middle. R must be at least 1: a single sample would give 0 - 1, which wraps in size_t.
    const std::size_t k = w.size() / 2 - 1;
    std::nth_element(w.begin(), w.begin() + std::ptrdiff_t(k), w.end());
    return w[k];
}

class MedianBlurTest : public test::PixelFilterTest {
protected:
    PixelBuffer median(const PixelBuffer& in, const ColorMode& cm, const MedianBlurParams& p)
    {
        return run(boost::make_shared<MedianBlur>(p, source(in, cm)));
    }
};

TEST_F(MedianBlurTest, NineLevelsGiveTheFourthAndCornersRepeat)
{
    PixelBuffer in(3, 3);
    for (int i = 0; i < 9; ++i)
        in.at(i % 3, i / 3)[0] = static_cast<std::uint32_t>(i + 1);
    // Both checked pixels tell the fourth rank from the fifth. The centre window holds 1 to 9, so
    // the fifth would be 5; the corner window sorts to 1, 1, 1, 1, 2, 2, 4, 4, 5, so the fifth
    // would be 2.
    const PixelBuffer out = median(in, ColorModeRGB8(), medianOf(1));
    EXPECT_EQ(out.at(1, 1)[0], 4u);
    // Corner (0, 0): 1 four times, 2 and 4 twice, 5 once.
    EXPECT_EQ(out.at(0, 0)[0], 1u);
    PixelBuffer flat(20, 10);
    std::fill(flat.samples.begin(), flat.samples.end(), 77u);
    EXPECT_EQ(median(flat, ColorModeRGB8(), medianOf(4)).samples, flat.samples);
}

TEST_F(MedianBlurTest, MatchesSortedWindowsAtBothDepths)
{
    std::mt19937 rng(21);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()})
        for (const int R : {1, 4, 9, 16}) {
            SCOPED_TRACE(R);
            const PixelBuffer in = test::randomPixels(rng, 41, 33, cm);
            // The added 0.7 must be dropped, not rounded up, for the result to match the window of
            // R. At R = 16 the window is 33 samples across, as tall as the whole picture.
            const PixelBuffer out = median(in, cm, medianOf(R + 0.7));
            for (int y = 0; y < in.height; ++y)
                for (int x = 0; x < in.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(out.at(x, y)[c], sortedMedian(in, x, y, c, R)) << "(" << x << ", " << y << ")";
        }
}

TEST_F(MedianBlurTest, RadiusZeroCopiesAndKnobsBeyondTheImageAreClamped)
{
    std::mt19937 rng(22);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 30, 20, cm);
        EXPECT_EQ(median(in, cm, medianOf(0.9)).samples, in.samples);
        // 20 is the shorter side of the picture; larger radii must give the same result. 1e15
        // doesn't fit a 32-bit integer, so it has to be limited before it can serve as a pixel
        // count.
        const PixelBuffer side = median(in, cm, medianOf(20));
        EXPECT_EQ(median(in, cm, medianOf(21)).samples, side.samples);
        EXPECT_EQ(median(in, cm, medianOf(1e15)).samples, side.samples);
        // Threshold and level step carry no meaning for the median.
        EXPECT_EQ(median(in, cm, medianOf(3, 40, 5)).samples, median(in, cm, medianOf(3)).samples);
    }
    // Relative: 0.1 of the diagonal 50 is R = 5; absolute in full-image pixels.
    const PixelBuffer in = test::randomPixels(rng, 40, 30, ColorModeRGB8());
    MedianBlurParams relative = medianOf(0.1);
    relative.radiusType = 0;
    const PixelBuffer five = median(in, ColorModeRGB8(), medianOf(5));
    EXPECT_EQ(median(in, ColorModeRGB8(), relative).samples, five.samples);
    test::GraphRun scaled;
    // The run covers 40 x 30 pixels of a full image of 80 x 60, so a radius of 10 full-image
    // pixels becomes 5 here.
    scaled.fullSize = {80, 60};
    EXPECT_EQ(test::pixelsOf(*scaled(*pool, pixels, boost::make_shared<MedianBlur>(medianOf(10), source(in, ColorModeRGB8()))))
                  .samples,
              five.samples);
}

TEST_F(MedianBlurTest, SixteenBitsLookLikeEightBits)
{
    const auto [in8, in16] = sourcesAtBothDepths(23, 90, 70);
    const PixelBuffer out8 = run(boost::make_shared<MedianBlur>(medianOf(5), in8));
    const PixelBuffer out16 = run(boost::make_shared<MedianBlur>(medianOf(5), in16));
    EXPECT_LE(worstReducedDifference(out8, out16), 2);
}

// An 8-bit picture's 16-bit samples are ranked by their levels: that is the exact
// median rounded to its level, as the look's result is when it goes back to 8 bits.
TEST_F(MedianBlurTest, RankingLevelsGivesTheExactMedianRoundedToItsLevel)
{
    std::mt19937 rng(25);
    // R = 130 makes a window 261 samples across, wider than a 256-pixel tile.
    for (const int R : {3, 9, 130}) {
        SCOPED_TRACE(R);
        const PixelBuffer in = test::randomPixels(rng, 300, 270, ColorModeRGB16());
        const PixelBuffer exact = wholeImage(
            in, ColorModeRGB16(), [&](const Image& src, const Tile& dst) { MedianBlur::median<RGB16>(R, src, dst); });
        // Rounding to levels keeps samples in order, so the k-th smallest of the rounded samples
        // is the rounded k-th smallest. The first template argument is the depth that is ranked,
        // the second the depth that is written.
        const PixelBuffer ranked = wholeImage(in, ColorModeRGB16(), [&](const Image& src, const Tile& dst) {
            MedianBlur::median<RGB8, RGB16>(R, *levelsOf(src, pixels), dst);
        });
        ASSERT_EQ(ranked.samples.size(), exact.samples.size());
        for (std::size_t i = 0; i < exact.samples.size(); ++i)
            ASSERT_EQ(ranked.samples[i], std::uint32_t(level8To16(level16To8(std::int32_t(exact.samples[i]))))) << i;
    }
}

// Which ranking a look's median takes follows the picture carried up: a 16-bit picture's
// samples keep their exact median, an 8-bit picture's come back on its levels.
TEST_F(MedianBlurTest, ALooksMedianRanksLevelsOnlyForAnEightBitPicture)
{
    std::mt19937 rng(26);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const bool eight = cm.mode == ColorMode::RGB8;
        SCOPED_TRACE(eight ? "8-bit picture" : "16-bit picture");
        const PixelBuffer in = test::randomPixels(rng, 41, 33, cm);
        const auto up = boost::make_shared<ToDepth>("up", source(in, cm), nullptr);
        // This is what the median node reads. The reference has to rank these carried-up samples,
        // since those of the input may be on another scale.
        const PixelBuffer deep = run(up);
        const PixelBuffer out = run(boost::make_shared<MedianBlur>(medianOf(4), up));
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const auto exact = std::int32_t(sortedMedian(deep, x, y, c, 4));
                    ASSERT_EQ(out.at(x, y)[c], std::uint32_t(eight ? level8To16(level16To8(exact)) : exact))
                        << "(" << x << ", " << y << ")";
                }
    }
}

TEST_F(MedianBlurTest, TiledRunsEqualTheWholeImageWithoutSeams)
{
    std::mt19937 rng(24);
    struct Case {
        double radius;
        const ColorMode& cm;
    };
    // The picture spans 3 x 3 tiles. Radius 1.5 acts as 1, and 140 gives a window of 281 samples,
    // wider than a tile, so pixels near a tile's border depend heavily on its neighbours.
    for (const Case& k : {Case{1.5, ColorModeRGB8()}, Case{7, ColorModeRGB16()}, Case{30, ColorModeRGB8()},
                          Case{140, ColorModeRGB8()}}) {
        SCOPED_TRACE(k.radius);
        const PixelBuffer in = test::randomPixels(rng, 600, 530, k.cm);
        const auto R = static_cast<std::int32_t>(k.radius);
        const PixelBuffer whole = wholeImage(in, k.cm, [&](const Image& src, const Tile& dst) {
            if (k.cm == ColorModeRGB8())
                MedianBlur::median<RGB8>(R, src, dst);
            else
                MedianBlur::median<RGB16>(R, src, dst);
        });
        expectEveryWorkerCountGives([&] { return boost::make_shared<MedianBlur>(medianOf(k.radius), source(in, k.cm)); },
                               whole, "median blur");
    }
}

TEST_F(MedianBlurTest, Description)
{
    std::ostringstream os;
    // Printing copes with a null source and writes it as (null); the node is not run.
    MedianBlur(medianOf(2), nullptr).print(os);
    EXPECT_EQ(os.str().rfind("MedianBlur(\"mb\", radius=", 0), 0u) << os.str();
    EXPECT_NE(os.str().find(", src=(null))"), std::string::npos) << os.str();
}

} // namespace
} // namespace hm

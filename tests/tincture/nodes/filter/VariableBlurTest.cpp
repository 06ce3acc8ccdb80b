/*
 * Checks a blur whose radius varies from pixel to pixel with a depth map, mostly by comparing it
 * with a slow second computation. variable() builds the filter over an image node and a depth
 * node, and reference() works out the expected samples directly, with no tiles. The reference
 * takes its pass count and radius table from VariableBlurContext, so an error there would reach
 * both sides and go unseen; that is why a test of its own pins the context's numbers. The
 * remaining tests cover plain copies, agreement between bit depths, and refusals.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/VariableBlur.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <random>

namespace hm {
namespace {

using test::PixelBuffer;

// The knob spans -10 to 10, which takes in the zero and negative radii tested below. Its number is
// relative to the image size, not a count of pixels: 50.5 / 818.5 comes to 50 pixels on 600 x 560,
// and 20.5 / 410.5 to 20 on 300 x 280.
boost::shared_ptr<VariableBlur> variable(ConstPixelNodePtr s, ConstPixelNodePtr depth, double radius)
{
    VariableBlurParams p{"VB"};
    p.radius = defaultKnob("radius", -10, 10, -10, 10, radius);
    return boost::make_shared<VariableBlur>(p, std::move(s), std::move(depth));
}

// The whole image, every window summed afresh: per pass a horizontal then a vertical
// step, each pixel's box from the first sample of its depth.
PixelBuffer reference(PixelBuffer b, const PixelBuffer& depth, const VariableBlurContext& c)
{
    for (int pass = 0; pass < c.passes; ++pass)
        for (bool vertical : {false, true}) {
            // A fresh snapshot for each step: reading from b would mix in neighbours that this
            // same step has already blurred. The vertical step's snapshot holds the horizontal
            // step's result.
            const PixelBuffer in = b;
            for (int y = 0; y < b.height; ++y)
                for (int x = 0; x < b.width; ++x) {
                    // The box belongs to the pixel being written, not to the samples it gathers.
                    // The depth map stays the original through all passes; only b, taken by value,
                    // changes.
                    const std::int64_t r = c.radiusTable[depth.at(x, y)[0]];
                    // Radii count sixteenths of a pixel: B whole pixels on each side, then one
                    // sample at distance e weighted by the remainder S. r = 39 gives B = 2, S = 7,
                    // e = 3; r = 32 gives S = 0 and e = B, so the outer pair adds nothing.
                    const std::int64_t B = r / 16, S = r % 16, e = (r + 15) / 16;
                    for (int ch = 0; ch < 3; ++ch) {
                        auto v = [&](std::int64_t k) -> std::int64_t {
                            // Past a border the edge sample repeats, so the weights keep the same
                            // total there and the divisor needs no correction.
                            return vertical ? in.at(x, std::clamp<std::int64_t>(y + k, 0, b.height - 1))[ch]
                                            : in.at(std::clamp<std::int64_t>(x + k, 0, b.width - 1), y)[ch];
                        };
                        std::int64_t sum = S * (v(-e) + v(e));
                        for (std::int64_t k = -B; k <= B; ++k)
                            sum += 16 * v(k);
                        // The weights total 16 * (2B + 1) + 2S = 2r + 16, which is 80 + 14 = 94
                        // for r = 39. Adding half of that, r + 8, rounds to the nearest level, and
                        // r = 0 gives back the sample itself. This rounding happens after every
                        // step, so it is part of the expected result.
                        b.at(x, y)[ch] = static_cast<std::uint32_t>((sum + r + 8) / (2 * r + 16));
                    }
                }
        }
    return b;
}

class VariableBlurTest : public test::PixelFilterTest {};

TEST(VariableBlurContextTest, TableAndPasses)
{
    const VariableBlurContext c8(10, 255), c16(10, 32768);
    // Entries are cut, not rounded: 80 * 127 / 255 = 39.8 gives 39, and 80 * 128 / 255 = 40.2
    // gives 40. The full 80 is 5 pixels, which over two passes makes up the radius of 10.
    EXPECT_EQ(c8.radiusTable[127], 39);
    EXPECT_EQ(c8.radiusTable[128], 40);
    EXPECT_EQ(c8.radiusTable[255], 80);
    // With 32768 as the maximum, the top entry comes out one sixteenth lower than in 8 bits: 79
    // against 80, and 23 against 24 for radius 3.
    EXPECT_EQ(c16.radiusTable[32768], 79);
    EXPECT_EQ(VariableBlurContext(3, 255).radiusTable[255], 24);
    EXPECT_EQ(VariableBlurContext(3, 32768).radiusTable[32768], 23);
    EXPECT_EQ(c8.passes, 2);
    // The farthest a pixel can draw from over all passes: two passes of 5 pixels.
    EXPECT_EQ(c8.margin, 10);
    EXPECT_EQ(VariableBlurContext(1, 255).passes, 1);
    EXPECT_EQ(VariableBlurContext(0, 255).passes, 0);
    EXPECT_EQ(VariableBlurContext(-4, 255).radiusTable[255], 0);
    EXPECT_EQ(VariableBlur::tileMultiplier({0, 0, 4000, 3000}, 100), (Point{3, 3}));
    // Doubling this radius would overflow 32 bits; the multiplier still stays within what a 300 x
    // 200 image can use.
    EXPECT_EQ(VariableBlur::tileMultiplier({0, 0, 300, 200}, 2000000000), (Point{2, 1}));
    // Wider radii would overflow a step's 32-bit window sums.
    EXPECT_EQ(variable(nullptr, nullptr, 1)->pixelRadius({0, 0, 300000, 1}), 131000);
}

TEST_F(VariableBlurTest, ZeroDepthOrRadiusCopies)
{
    std::mt19937 rng(1);
    const PixelBuffer in = test::randomPixels(rng, 40, 30, ColorModeRGB8());
    const auto src = source(in, ColorModeRGB8());
    const auto zero = source(PixelBuffer(40, 30), ColorModeRGB8());
    const auto full = source(test::randomPixels(rng, 40, 30, ColorModeRGB8()), ColorModeRGB8());
    // Two separate reasons to copy: here the radius is positive but the depth zero, while below
    // the depth varies and the radius is zero or negative.
    EXPECT_EQ(run(variable(src, zero, 0.1)).samples, in.samples);
    EXPECT_EQ(run(variable(src, full, 0)).samples, in.samples);
    EXPECT_EQ(run(variable(src, full, -3)).samples, in.samples);
}

// 600 x 560 with pixel radius 50: tiles of 512 x 512, partial at the right and bottom.
TEST_F(VariableBlurTest, TiledEqualsWholeImage)
{
    std::mt19937 rng(8);
    const PixelBuffer in = test::randomPixels(rng, 600, 560, ColorModeRGB8());
    const PixelBuffer depth = test::randomPixels(rng, 600, 560, ColorModeRGB8());
    auto f = variable(source(in, ColorModeRGB8()), source(depth, ColorModeRGB8()), 50.5 / 818.5);
    // The reference is handed 50 outright, so this stops a wrong radius from showing up as a
    // puzzling pixel mismatch.
    ASSERT_EQ(f->pixelRadius({0, 0, 600, 560}), 50);
    expectEveryWorkerCountGives(f, reference(in, depth, VariableBlurContext(50, 255)), "variable blur");
    // Radius 1: one pass.
    auto one = variable(source(in, ColorModeRGB8()), source(depth, ColorModeRGB8()), 1.5 / 818.5);
    expectEveryWorkerCountGives(one, reference(in, depth, VariableBlurContext(1, 255)), "variable blur");
}

// Depth maps with runs of equal boxes along the rows, which take the vector path, beside
// the pixels between them, which do not: 300 x 280 at pixel radius 20 is 2 x 2 tiles.
TEST_F(VariableBlurTest, RunsOfEqualDepthEqualWholeImage)
{
    std::mt19937 rng(9);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 300, 280, cm);
        const PixelBuffer noise = test::randomPixels(rng, 300, 280, cm);
        PixelBuffer patches(300, 280), solid(300, 280);
        for (int y = 0; y < 280; ++y)
            for (int x = 0; x < 300; ++x) {
                // Patches of 1 to 12 pixels across, each of one depth.
                const int w = 1 + (y / 7) % 12;
                // Each pixel takes the noise at its patch's top left corner. At x = 10, y = 20 the
                // band is 2 and w is 3, so it reads (9, 14), as do columns 9 to 11 of rows 14 to
                // 20.
                std::copy_n(noise.at(x / w * w, y / 7 * 7), 3, patches.at(x, y));
                std::fill_n(solid.at(x, y), 3, std::uint32_t(cm.maxValue));
            }
        for (const PixelBuffer* depth : {&patches, &solid}) {
            SCOPED_TRACE(testing::Message() << cm.maxValue << (depth == &solid ? " solid" : " patches"));
            auto f = variable(source(in, cm), source(*depth, cm), 20.5 / 410.5);
            ASSERT_EQ(f->pixelRadius({0, 0, 300, 280}), 20);
            expectEveryWorkerCountGives(f, reference(in, *depth, VariableBlurContext(20, cm.maxValue)), "variable blur");
        }
    }
}

// Images one or two pixels across, where every window reaches past both edges.
TEST_F(VariableBlurTest, ThinImagesEqualWholeImage)
{
    std::mt19937 rng(10);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()})
        for (const auto& [w, h] : {std::pair{1, 70}, {70, 1}, {2, 45}, {1, 1}}) {
            SCOPED_TRACE(testing::Message() << cm.maxValue << " " << w << " x " << h);
            const PixelBuffer in = test::randomPixels(rng, w, h, cm);
            const PixelBuffer depth = test::randomPixels(rng, w, h, cm);
            auto f = variable(source(in, cm), source(depth, cm), 0.3);
            // The radius changes with each size, so it is asked of the filter. Across a side of
            // one pixel, clamping makes all samples equal and that step changes nothing.
            const VariableBlurContext c(f->pixelRadius({0, 0, w, h}), cm.maxValue);
            expectEveryWorkerCountGives(f, reference(in, depth, c), "variable blur");
        }
}

// One node as both the image and its depth map.
TEST_F(VariableBlurTest, DepthMayBeTheSourceItself)
{
    std::mt19937 rng(3);
    const PixelBuffer in = test::randomPixels(rng, 300, 280, ColorModeRGB8());
    const auto src = source(in, ColorModeRGB8());
    // The reference copies its first argument, so its depth stays unblurred in the second pass;
    // the filter must read its depth from the unblurred source too.
    expectEveryWorkerCountGives(variable(src, src, 20.5 / 410.5), reference(in, in, VariableBlurContext(20, 255)),
                                "variable blur");
}

TEST_F(VariableBlurTest, SixteenBitsReducedMatchEightBits)
{
    const auto [src8, src16] = sourcesAtBothDepths(12, 90, 60);
    const auto [depth8, depth16] = sourcesAtBothDepths(13, 90, 60);
    // Exact equality is too much to ask: the radius tables can differ by a sixteenth, and 8-bit
    // steps round more coarsely.
    EXPECT_LE(worstReducedDifference(run(variable(src8, depth8, 0.1)), run(variable(src16, depth16, 0.1))), 2);
}

TEST_F(VariableBlurTest, FailuresNameTheProblem)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    auto m = boost::make_shared<ImageNode>(Image::createAtOrigin(pixels, {10, 10}, mask));
    EXPECT_NE(failureOf(variable(m, m, 0.1)).find("VariableBlur preflight can't handle the color mode 5"),
              std::string::npos);
    // A depth map must have the image's bounds; a smaller one is refused, not stretched or
    // clamped.
    const auto small = source(PixelBuffer(5, 5), ColorModeRGB8());
    EXPECT_NE(failureOf(variable(source(PixelBuffer(10, 10), ColorModeRGB8()), small, 0.1)).find("other bounds"),
              std::string::npos);
}

} // namespace
} // namespace hm

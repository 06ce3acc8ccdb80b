#include "tincture/nodes/filter/BoxBlurReference.h"
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/Blur.h"
#include "tincture/nodes/filter/BoxBlur.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <random>
#include <vector>

namespace hm {
namespace {

// A blur whose radius knob is in pixels of the rendered image (no full size is set, so
// the scale is 1).
boost::shared_ptr<Blur> blurOf(ConstPixelNodePtr source, double pixels, int iters)
{
    BlurParams p{"B"};
    p.radiusType = 1;
    p.radius = defaultKnob("radius", 0, 1000, 0, 1000, pixels);
    p.bluriters = defaultKnob("bluriters", 0, 100, 0, 100, iters);
    return boost::make_shared<Blur>(p, std::move(source));
}

class BlurTest : public test::PixelFilterTest {};

TEST(BlurRadiusTest, ChainFromPixelsToSixteenths)
{
    const std::vector<std::pair<float, int>> cases = {{0.25f, 7}, {0.5f, 14}, {1, 29},   {2, 74},   {5, 209},
                                                      {10, 432},  {15, 672},  {20, 912}, {0.03f, 0}, {-3, 0}};
    for (const auto& [r, expected] : cases)
        EXPECT_EQ(Blur::pixelRadiusFor(r), expected) << r;
}

TEST(BlurRadiusTest, SplitAndMargin)
{
    const Rect big{0, 0, 4000, 3000};
    // Whole pixels split in whole pixels: 57 px over 2 iterations is 29 + 28.
    EXPECT_EQ(Blur::makeContext(20, 2, big).radii, (std::vector<std::int32_t>{464, 448}));
    EXPECT_EQ(Blur::makeContext(20, 2, big).margin, 57);
    EXPECT_EQ(BoxBlur::split(10, 3), (std::vector<std::int32_t>{4, 3, 3}));
    EXPECT_EQ(BoxBlur::split(10, 4), (std::vector<std::int32_t>{3, 3, 2, 2}));
    // 209 sixteenths over 3: 70, 70, 69, each reaching 5 pixels (4 whole and a fraction).
    const BlurContext c = Blur::makeContext(5, 3, big);
    EXPECT_EQ(c.radii, (std::vector<std::int32_t>{70, 70, 69}));
    EXPECT_EQ(c.margin, 15);
    // Iterations are clamped to 1 .. 3; a radius beyond the image to its larger side.
    EXPECT_EQ(Blur::makeContext(5, 0, big).iters, 1);
    EXPECT_EQ(Blur::makeContext(5, 1000, big).iters, 3);
    EXPECT_EQ(Blur::makeContext(1e30f, 1, {0, 0, 40, 30}).pixelRadius, 640);
    // Base tiles up to a margin of 8 pixels, a quarter of the image beyond.
    const Rect photo{0, 0, 4000, 3000};
    EXPECT_EQ(Blur::tilesFor(photo, ColorModeRGB8(), 0), (Point{1, 1}));
    EXPECT_EQ(Blur::tilesFor(photo, ColorModeRGB8(), 8), (Point{1, 1}));
    EXPECT_EQ(Blur::tilesFor(photo, ColorModeRGB8(), 9), (Point{8, 6}));
    EXPECT_EQ(Blur::tilesFor(photo, ColorModeRGB8(), 1 << 30), (Point{8, 6}));
}

TEST(BlurRadiusTest, RectClampsRepeatTheEdge)
{
    const Rect r{10, 20, 30, 40};
    EXPECT_EQ(r.clampX(5), 10);
    EXPECT_EQ(r.clampX(33), 29);
    EXPECT_EQ(r.clampY(-1000000000000LL), 20);
}

// 600 x 560: tiles of 256 or 512 (multiplier 2 x 2) by the radius, partial at the right
// and bottom.
TEST_F(BlurTest, TiledEqualsWholeImageAtWholeAndFractionalRadii)
{
    std::mt19937 rng(7);
    const test::PixelBuffer in = test::randomPixels(rng, 600, 560, ColorModeRGB8());
    const auto src = source(in, ColorModeRGB8());
    const Rect bounds{0, 0, 600, 560};
    struct Case {
        float pixels;
        int iters;
    };
    for (const Case& c : {Case{0.03f, 3}, Case{0.7f, 1}, Case{2.3f, 3}, Case{5, 2}, Case{10, 3}, Case{20, 1}}) {
        SCOPED_TRACE(c.pixels);
        const BlurContext context = Blur::makeContext(c.pixels, c.iters, bounds);
        const test::PixelBuffer expected = context.radii.empty() ? in : test::boxBlurReference(in, context.radii);
        expectEveryWorkerCountGives(blurOf(src, c.pixels, c.iters), expected, "blur");
    }
}

// 2300 x 400 at a 15-pixel margin: tiles of 1280 x 256, each blurred in blocks across
// and down, whose seams the reference would show.
TEST_F(BlurTest, LargeTilesBlurredInBlocksEqualWholeImage)
{
    std::mt19937 rng(11);
    const BlurContext context = Blur::makeContext(5, 3, {0, 0, 2300, 400});
    ASSERT_EQ(context.margin, 15);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer in = test::randomPixels(rng, 2300, 400, cm);
        expectEveryWorkerCountGives(blurOf(source(in, cm), 5, 3), test::boxBlurReference(in, context.radii), "blur");
    }
}

// Rows of one to a few pixels: the edge is all there is to repeat.
TEST_F(BlurTest, NarrowImagesEqualWholeImage)
{
    std::mt19937 rng(5);
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 7}, {2, 3}, {3, 1}, {5, 2}}) {
        for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
            for (float r : {0.7f, 2.3f, 20.0f}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << r);
                const BlurContext context = Blur::makeContext(r, 3, {0, 0, w, h});
                const test::PixelBuffer in = test::randomPixels(rng, w, h, cm);
                EXPECT_EQ(run(blurOf(source(in, cm), r, 3)).samples, test::boxBlurReference(in, context.radii).samples);
            }
        }
    }
}

TEST_F(BlurTest, SixteenBitsReducedMatchEightBits)
{
    const auto [src8, src16] = sourcesAtBothDepths(3, 300, 200);
    for (float r : {0.7f, 4.0f, 12.0f})
        EXPECT_LE(worstReducedDifference(run(blurOf(src8, r, 3)), run(blurOf(src16, r, 3))), 2) << r;
}

TEST_F(BlurTest, UniformImageStaysUniformAndRadiusLargerThanImageStillRuns)
{
    test::PixelBuffer flat(40, 30);
    for (std::size_t i = 0; i < flat.samples.size(); ++i)
        flat.samples[i] = i % 3 == 0 ? 200 : 17;
    for (float r : {0.6f, 3.0f, 500.0f})
        EXPECT_EQ(run(blurOf(source(flat, ColorModeRGB8()), r, 3)).samples, flat.samples) << r;
}

TEST_F(BlurTest, OtherColorModesFail)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    auto src = boost::make_shared<ImageNode>(Image::createAtOrigin(pixels, {10, 10}, mask));
    EXPECT_NE(failureOf(blurOf(src, 2, 1)).find("Blur can't handle the color mode 5"), std::string::npos);
}

} // namespace
} // namespace hm

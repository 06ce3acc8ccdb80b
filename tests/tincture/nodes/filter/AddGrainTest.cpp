/*
 * Tests a filter that adds seeded Gaussian noise to a picture, or to a flat level that replaces
 * it. The strength test asks a node for its context directly, while the picture tests render the
 * node through the fixture and look at the samples. grainReference rebuilds a render tile by tile
 * from the node's own context, so it checks tiling, draw order and clipping but takes sigma as
 * given. Sigma is pinned by the strength test and measured on flat grain, and the noise generator
 * has a test of its own without any node.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/AddGrain.h"
#include "tincture/nodes/filter/GaussianNoise.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include <string>

namespace hm {
namespace {

using test::PixelBuffer;

Knob num(const char* name, double v) { return defaultKnob(name, -1e9, 1e9, 0, 0, v); }

// A negative background keeps the source and adds grain to it; zero or more replaces every sample
// by that level, given on the 8-bit scale at both depths.
AddGrainParams grainParams(double range, double percent, double background, std::int32_t dist = AddGrain::kGaussian)
{
    AddGrainParams p;
    p.name = "grain";
    p.distributionMode = dist;
    p.range = num("range", range);
    p.percent = num("percent", percent);
    p.background = num("background", background);
    return p;
}

boost::shared_ptr<AddGrain> grain(ConstPixelNodePtr src, const AddGrainParams& p)
{
    return boost::make_shared<AddGrain>(p, std::move(src));
}

// The whole image as the filter's contract describes it: tiles of 256 x 256 from the
// image's origin, each drawing its pixels in row order from the noise stream of its
// corner.
template <class Px>
PixelBuffer grainReference(const PixelBuffer& in, const AddGrainContext& c)
{
    PixelBuffer out(in.width, in.height);
    for (int ty = 0; ty < in.height; ty += 256)
        for (int tx = 0; tx < in.width; tx += 256) {
            // Sigma comes from the context of the whole picture, but the stream starts anew at
            // each tile corner, so a tile can be rendered without its neighbours.
            const GaussianNoise noise(AddGrain::tileSeed(tx, ty, c.seedRange), 0.0f, c.sigma);
            // Counts the pixels drawn, not positions in a full tile: in a picture 600 wide the
            // last tile is 88 wide, so its second row starts at draw 88 and not at 256.
            std::uint32_t i = 0;
            for (int y = ty; y < std::min(ty + 256, in.height); ++y)
                for (int x = tx; x < std::min(tx + 256, in.width); ++x) {
                    // One draw serves all three samples of a pixel, which makes the grain grey;
                    // the 64-bit sum below leaves the limiting to clampSample.
                    const std::int64_t n = saturatingTrunc(noise.value(i++));
                    for (int k = 0; k < 3; ++k) {
                        const std::int64_t base = c.background < 0 ? in.at(x, y)[k] : c.background;
                        out.at(x, y)[k] = clampSample<Px>(base + n);
                    }
                }
        }
    return out;
}

class AddGrainTest : public test::PixelFilterTest {};

TEST_F(AddGrainTest, StrengthFollowsTheDiagonalAndTheSampleScale)
{
    struct Case {
        const char* what;
        bool deep;
        Rect bounds;
        double range, percent;
        std::int32_t wantRange;
        float wantSigma;
        // Left at {0, 0}, the bounds themselves count as the full image.
        std::pair<std::int32_t, std::int32_t> full{0, 0};  // the run's full image, when a reduced copy
    };
    // Sigma is range times diagonal / 3500, limited to the full scale, then times percent. For
    // 28000 x 21000 the diagonal is 35000, so range 255 gives 2550, is cut to 255, and percent 2
    // makes it 510. A reduced copy is worked out at full size first: the tenth-size copy also
    // reaches 2550, is cut to 255, and then shrinks by 3500 / 35000 to 25.5.
    const Case cases[] = {
        {"diagonal 3500, range 10", false, {0, 0, 2800, 2100}, 10, 1, 10, 10.0f},
        {"percent scales", false, {0, 0, 2800, 2100}, 10, 0.5, 10, 5.0f},
        {"origin does not matter", false, {100, 50, 2900, 2150}, 10, 1, 10, 10.0f},
        {"limited to 255 before the percent", false, {0, 0, 28000, 21000}, 255, 2, 255, 510.0f},
        {"16-bit range 255", true, {0, 0, 2800, 2100}, 255, 1, 32768, 32768.0f},
        {"16-bit range 1", true, {0, 0, 2800, 2100}, 1, 1, 128, 128.0f},
        {"16-bit range 128", true, {0, 0, 2800, 2100}, 128, 1, 16449, 16449.0f},
        {"16-bit limited to 32768", true, {0, 0, 28000, 21000}, 255, 2, 32768, 65536.0f},
        {"squares beyond 32 bits", false, {0, 0, 60000, 80000}, 1, 0.01f, 1, 28.571428f * 0.01f},
        {"a quarter-size copy under the limit", false, {0, 0, 700, 525}, 10, 1, 10, 2.5f, {2800, 2100}},
        // The full image's 255 shrunk to the copy's share, as it shows once scaled down.
        {"a tenth-size copy of a limited image", false, {0, 0, 2800, 2100}, 255, 1, 255, 25.5f, {28000, 21000}},
        {"a full image as large as the run's", false, {0, 0, 28000, 21000}, 255, 1, 255, 255.0f, {28000, 21000}},
    };
    for (const Case& c : cases) {
        const AddGrain g(grainParams(c.range, c.percent, -1), nullptr);
        const AddGrainContext got =
            c.deep ? g.contextFor<RGB16>(c.bounds, c.full) : g.contextFor<RGB8>(c.bounds, c.full);
        EXPECT_EQ(got.range, c.wantRange) << c.what;
        EXPECT_FLOAT_EQ(got.sigma, c.wantSigma) << c.what;
    }
    const AddGrain background(grainParams(10, 1, 128), nullptr);
    EXPECT_EQ(background.contextFor<RGB16>({0, 0, 10, 10}).background, 16449);
    EXPECT_EQ(background.contextFor<RGB8>({0, 0, 10, 10}).background, 128);

    // Knobs from files: a negative or NaN strength is none, a range beyond 255 is 255.
    const struct {
        double range, percent;
        std::int32_t wantRange;
        float wantPercent;
    } clamped[] = {
        {-1, 1, 0, 1.0f},
        {-1e9, 1, 0, 1.0f},
        {10, -0.5, 10, 0.0f},
        {10, std::numeric_limits<double>::quiet_NaN(), 10, 0.0f},
        {1000, 1, 255, 1.0f},
    };
    for (const auto& c : clamped)
        for (bool deep : {false, true}) {
            const AddGrain g(grainParams(c.range, c.percent, -1), nullptr);
            const AddGrainContext got = deep ? g.contextFor<RGB16>({0, 0, 9, 9}) : g.contextFor<RGB8>({0, 0, 9, 9});
            // The seed keeps the range in 8-bit units at both depths; were it scaled, 16-bit
            // renders would draw other streams than 8-bit ones.
            EXPECT_EQ(got.seedRange, c.wantRange) << c.range;
            EXPECT_EQ(got.range, deep ? level8To16(c.wantRange) : c.wantRange) << c.range;
            EXPECT_EQ(got.percent, c.wantPercent) << c.percent;
            // The comparison is false for NaN, so it also catches a NaN percent that leaked into
            // sigma.
            EXPECT_GE(got.sigma, 0.0f) << c.range << " " << c.percent;
        }
}

TEST_F(AddGrainTest, TiledRunsOfEveryWorkerCountMatchTheWholeImage)
{
    std::mt19937 rng(3);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 600, 300, cm);  // 3 x 2 tiles, partial at the edges
        for (double background : {-1.0, 40.0}) {
            const auto node = grain(source(in, cm), grainParams(60, 1.5, background));
            const bool deep = cm == ColorModeRGB16();
            const Rect all{0, 0, in.width, in.height};
            // The context is taken for the whole picture. A worker that measured its own 256 x 256
            // tile would get a diagonal of 362 instead of 671 and draw weaker grain, which this
            // comparison shows.
            const PixelBuffer expected = deep ? grainReference<RGB16>(in, node->contextFor<RGB16>(all))
                                              : grainReference<RGB8>(in, node->contextFor<RGB8>(all));
            expectEveryWorkerCountGives(node, expected, "background " + std::to_string(background));
        }
    }
}

TEST_F(AddGrainTest, FlatGrainHasTheSigmaItAsksFor)
{
    // 512 x 512: diagonal 724.08, range 100 gives sigma 20.69; the noise is truncated
    // toward zero, which takes about half a level off its spread.
    PixelBuffer in(512, 512);
    // With the flat level 128 each sample less 128 is the truncated noise itself; both ends of the
    // scale lie over 6 sigma away, so clipping hardly touches the spread.
    const PixelBuffer out = run(grain(source(in, ColorModeRGB8()), grainParams(100, 1, 128)));
    double sum = 0, squares = 0;
    for (std::size_t i = 0; i < out.samples.size(); i += 3) {
        ASSERT_EQ(out.samples[i], out.samples[i + 1]);
        ASSERT_EQ(out.samples[i], out.samples[i + 2]);
        // The sample is unsigned, so it becomes a double before the subtraction; 100 - 128 would
        // otherwise wrap.
        const double d = double(out.samples[i]) - 128;
        sum += d;
        squares += d * d;
    }
    const double n = double(out.samples.size() / 3);
    EXPECT_NEAR(sum / n, 0.0, 0.2);
    EXPECT_NEAR(std::sqrt(squares / n - (sum / n) * (sum / n)), 20.69 - 0.5, 0.5);

    // Near black the grain clips at 0 and never wraps.
    const PixelBuffer dark = run(grain(source(in, ColorModeRGB8()), grainParams(100, 1, 0)));
    int zeros = 0;
    for (std::uint32_t s : dark.samples) {
        ASSERT_LE(s, 130u);  // beyond 6 sigma
        zeros += s == 0;
    }
    EXPECT_GT(zeros, int(dark.samples.size() / 3));
}

// Grain that repeats from tile to tile shows as bands: every tile of a picture draws
// grain of its own, the same in every render.
TEST_F(AddGrainTest, NoTwoTilesOfAPictureShareTheirGrain)
{
    // A seed built from the corner's x0 + y0 would give the tiles at (512, 0), (256, 256) and (0,
    // 512) the same grain.
    PixelBuffer in(768, 768);  // 3 x 3 tiles: three corners have x0 + y0 = 512
    const auto flatGrain = [&] { return run(grain(source(in, ColorModeRGB8()), grainParams(100, 1, 128))); };
    const PixelBuffer out = flatGrain();
    EXPECT_EQ(flatGrain().samples, out.samples);
    // Channel 0 stands for the pixel, as all three carry the same grain on a flat level. Row order
    // puts the same draw of each stream at the same index, so shared streams would line up.
    const auto tileGrain = [&](int tx, int ty) {
        std::vector<std::uint32_t> g;
        for (int y = ty * 256; y < ty * 256 + 256; ++y)
            for (int x = tx * 256; x < tx * 256 + 256; ++x)
                g.push_back(out.at(x, y)[0]);
        return g;
    };
    for (int a = 0; a < 9; ++a)
        for (int b = a + 1; b < 9; ++b) {
            const std::vector<std::uint32_t> ga = tileGrain(a % 3, a / 3), gb = tileGrain(b % 3, b / 3);
            std::size_t same = 0;
            for (std::size_t i = 0; i < ga.size(); ++i)
                same += ga[i] == gb[i];
            // Two independent grains of sigma 20 agree on about one pixel in 70.
            EXPECT_LT(same, ga.size() / 20) << "tiles " << a << " and " << b;
        }
}

TEST(GaussianNoiseTest, ValuesAreStandardNormalAndTheLanesDrawThemAsOneByOne)
{
    constexpr int kCount = 1 << 20;
    // Entry k sums the k-th powers of the values, so entry 0 is their count: 2097152 over the two
    // seeds.
    double moments[5] = {};
    double pairs = 0;
    int beyond2 = 0, beyond4 = 0;
    std::vector<std::int32_t> lanes(1000);
    for (std::uint32_t seed : {0u, 12345u}) {
        const GaussianNoise noise(seed, 0.0f, 1.0f);
        for (int i = 0; i < kCount; i += 2) {
            const double a = noise.value(std::uint32_t(i)), b = noise.value(std::uint32_t(i + 1));
            for (double v : {a, b}) {
                double p = 1;
                for (double& m : moments) {
                    m += p;
                    p *= v;
                }
                beyond2 += std::fabs(v) > 2;
                beyond4 += std::fabs(v) > 4;
            }
            pairs += a * b;
        }
        // The lanes start at the odd index 999, in the middle of a pair, and the mean of 3 and
        // sigma of 40 give whole parts of both signs to compare.
        const GaussianNoise wide(seed, 3.0f, 40.0f);
        wide.truncatedValues(999, int(lanes.size()), lanes.data());
        for (std::uint32_t i = 0; i < lanes.size(); ++i)
            ASSERT_EQ(lanes[i], std::int32_t(wide.value(999 + i))) << i;
    }
    const double n = moments[0];
    EXPECT_NEAR(moments[1] / n, 0.0, 0.005);
    EXPECT_NEAR(moments[2] / n, 1.0, 0.005);
    EXPECT_NEAR(moments[3] / n, 0.0, 0.02);
    EXPECT_NEAR(moments[4] / n, 3.0, 0.03);
    EXPECT_NEAR(pairs / (n / 2), 0.0, 0.005);  // the two values of a pair are independent
    EXPECT_NEAR(beyond2 / n, 0.0455, 0.001);
    EXPECT_NEAR(beyond4 / n, 6.3e-5, 3e-5);
    // Another seed is another stream; NaN and huge values stay defined.
    EXPECT_NE(GaussianNoise(1, 0, 1).value(0), GaussianNoise(2, 0, 1).value(0));
    EXPECT_EQ(GaussianNoise::truncated(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(GaussianNoise::truncated(1e30f), GaussianNoise::kLimit);
    // Truncation goes toward zero; rounding down would give -3.
    EXPECT_EQ(GaussianNoise::truncated(-2.9f), -2);
}

TEST_F(AddGrainTest, NoStrengthLeavesTheSourceOrTheLevelAtBothDepths)
{
    auto [src8, src16] = sourcesAtBothDepths(7, 300, 270);
    for (double background : {-1.0, 128.0}) {
        // Either a zero range or a zero percent alone brings sigma to 0; a background level still
        // replaces the source.
        for (const AddGrainParams& p : {grainParams(0, 1, background), grainParams(50, 0, background)}) {
            const PixelBuffer out8 = run(grain(src8, p));
            const PixelBuffer out16 = run(grain(src16, p));
            if (background < 0) {
                EXPECT_EQ(out8.samples, run(src8).samples);
                EXPECT_EQ(out16.samples, run(src16).samples);
            } else {
                EXPECT_EQ(out8.samples, std::vector<std::uint32_t>(out8.samples.size(), 128));
                EXPECT_EQ(out16.samples, std::vector<std::uint32_t>(out16.samples.size(), 16449));
            }
            EXPECT_LE(worstReducedDifference(out8, out16), 2);
        }
    }
}

TEST_F(AddGrainTest, SixteenBitsDrawTheGrainOfEightBits)
{
    auto [src8, src16] = sourcesAtBothDepths(7, 300, 270);
    for (double background : {-1.0, 128.0}) {
        // Percent 100 drives sigma to about 577 levels, so many samples clip at both ends and the
        // two depths must clip alike.
        const AddGrainParams p = grainParams(50, 100, background);
        const PixelBuffer out8 = run(grain(src8, p));
        // Rules out that both depths agree merely because they returned the source.
        EXPECT_NE(out8.samples, run(src8).samples);
        EXPECT_LE(worstReducedDifference(out8, run(grain(src16, p))), 2);
    }
}

TEST_F(AddGrainTest, OtherDistributionsDrawGaussianGrain)
{
    PixelBuffer in(300, 40);
    auto src = source(in, ColorModeRGB8());
    const PixelBuffer gaussian = run(grain(src, grainParams(100, 1, 128)));
    // The sample-for-sample match means that the mode neither changes the distribution nor shifts
    // the stream.
    for (std::int32_t dist : {0, 2, 99})
        EXPECT_EQ(run(grain(src, grainParams(100, 1, 128, dist))).samples, gaussian.samples) << dist;
}

} // namespace
} // namespace hm

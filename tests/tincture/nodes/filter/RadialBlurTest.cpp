/*
 * Checks the radial blur at three levels: its context (angle tables, centre, reach) directly, its
 * kernel over one tile as large as the image, and whole graph runs. Graph results must equal the
 * one-tile kernel, which shows up seams between tiles. A slow reference walks each arc sample by
 * sample; it borrows the context's tables, so it tests how the kernel picks and averages pixels,
 * not the tables, and is compared within tolerances. Zero amounts, constant images and the centre
 * pixel have answers known without a reference.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/BackedTile.h"
#include "tincture/nodes/filter/RadialBlur.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace hm {
namespace {

// The centre is given as fractions of the image's size, not in pixels: 0.5 is the middle, and -3
// lies three widths outside.
boost::shared_ptr<RadialBlur> radial(ConstPixelNodePtr s, double amount, double cx = 0.5, double cy = 0.5)
{
    RadialBlurParams p{"R"};
    p.amount = defaultKnob("amount", -100, 100, -100, 100, amount);
    p.centerx = defaultKnob("centerx", -10, 10, -10, 10, cx);
    p.centery = defaultKnob("centery", -10, 10, -10, 10, cy);
    return boost::make_shared<RadialBlur>(p, std::move(s));
}

// The arc of every pixel sample by sample: the angle steps by 0.001 radian from
// theta - amount / 2 while below theta + amount / 2, each sample the nearest pixel.
test::PixelBuffer sampleBySample(const test::PixelBuffer& in, const RadialBlurContext& c)
{
    test::PixelBuffer out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const float dx = float(x - c.cx), dy = float(y - c.cy);
            const double R = std::sqrt(float(double(dx) * dx + double(dy) * dy));
            const float theta = std::atan2(dy, dx);
            const float end = float(theta + 0.5 * c.angle);
            std::uint32_t sum[3] = {0, 0, 0}, count = 0;
            float a = float(theta - 0.5 * c.angle);
            // The body runs before the condition, so even a zero angle, where a equals end, takes
            // one sample and the division by count below is never by 0.
            do {
                // Entry 6283 is angle 0. The lowest theta is about -3.1416; with an angle of 6.28
                // the arc starts at -6.2816, which gives -6281 + 6283 = 2, still inside the table.
                const int k = static_cast<int>(double(a) * 1000.0) + 6283;
                // Adding 0.5 makes the cast pick the nearest pixel; an arc that leaves the image
                // reads its edge pixels.
                const int X = std::clamp(static_cast<int>(double(c.cosTable[k]) * R + 0.5 + c.cx), 0, in.width - 1);
                const int Y = std::clamp(static_cast<int>(double(c.sinTable[k]) * R + 0.5 + c.cy), 0, in.height - 1);
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += in.at(X, Y)[ch];
                ++count;
                a = float(a + 0.001f);
            } while (a < end);
            // Integer division drops the fraction. The 32-bit sums have room: about 6280 samples
            // of 32768 come to some 206 million.
            for (int ch = 0; ch < 3; ++ch)
                out.at(x, y)[ch] = sum[ch] / count;
        }
    return out;
}

class RadialBlurTest : public test::PixelFilterTest {
protected:
    // The kernel over the whole image as one tile.
    test::PixelBuffer whole(const test::PixelBuffer& in, const RadialBlur& f)
    {
        ImagePtr image = Image::createAtOrigin(pixels, {in.width, in.height}, ColorModeRGB8());
        test::fillImage(*image, in);
        const RadialBlurContext c = f.makeContext(image->bounds());
        // With one tile over all the bounds, no arc reaches into another tile. The kernel is fixed
        // to RGB8, so callers must pass 8-bit levels.
        BackedTile tile(pixels, TileId(1, 0), image->bounds(), ColorModeRGB8());
        RadialBlur::run<RGB8>(c, *image, tile);
        ImagePtr out = Image::createAtOrigin(pixels, {in.width, in.height}, ColorModeRGB8());
        out->copyFrom(tile);
        return test::pixelsOf(*out);
    }
};

TEST(RadialBlurContextTest, TablesCentreAndRadius)
{
    const RadialBlurContext c(0.5f, 500, 300);
    EXPECT_EQ(c.cosTable.size(), 12566u);
    // Index k holds the angle (k - 6283) / 1000, so the 12566 entries run from -6.283 to 6.282.
    EXPECT_EQ(c.cosTable[6283], 1.0f);
    EXPECT_EQ(c.sinTable[6283], 0.0f);
    EXPECT_EQ(c.cosTable[0], float(std::cos(-6.283)));
    EXPECT_EQ(c.sinTable[12565], float(std::sin(6.282)));
    EXPECT_EQ(c.sinTable[6283 + 1571], float(std::sin(1.571)));
    // Farthest corner of (0, 0; 100, 100) from (500, 300): (0, 0), 583.095 -> 291.
    EXPECT_EQ(c.pixelRadius({0, 0, 100, 100}), 291);
    EXPECT_EQ(RadialBlurContext(0.0f, 5, 5).reach({0, 0, 100, 100}, 1000), 0);
    // The corner (100, 100) is about 134 pixels from (5, 5), so a nearly full turn goes past the
    // limit and the second argument, 120, comes back.
    EXPECT_EQ(RadialBlurContext(6.28f, 5, 5).reach({0, 0, 100, 100}, 120), 120);
}

TEST_F(RadialBlurTest, CentreAndAmountFromKnobs)
{
    auto src = source(test::PixelBuffer(4, 4), ColorModeRGB8());
    // Fractions scale with the bounds: 0.5 of 1000 x 600 gives (500, 300), and 0.333 of 1000 gives
    // 333.
    const RadialBlurContext c = radial(src, 0.2)->makeContext({0, 0, 1000, 600});
    EXPECT_EQ(c.cx, 500);
    EXPECT_EQ(c.cy, 300);
    EXPECT_EQ(radial(src, 0.2, 0.333)->makeContext({0, 0, 1000, 600}).cx, 333);
    // Amounts beyond the tables' turn are clamped; negative ones give 0.
    EXPECT_EQ(radial(src, 10)->makeContext({0, 0, 10, 10}).angle, RadialBlurContext::kMaxAngle);
    EXPECT_EQ(radial(src, -1)->makeContext({0, 0, 10, 10}).angle, 0.0f);
}

TEST_F(RadialBlurTest, ZeroAmountCopiesAndTheCentreKeepsItsValue)
{
    std::mt19937 rng(2);
    const test::PixelBuffer in = test::randomPixels(rng, 21, 11, ColorModeRGB8());
    EXPECT_EQ(run(radial(source(in, ColorModeRGB8()), 0)).samples, in.samples);
    // Half of 21 x 11 is (10.5, 5.5), cut to pixel (10, 5). At distance 0 from the centre, every
    // sample of its arc is the pixel itself.
    const test::PixelBuffer out = run(radial(source(in, ColorModeRGB8()), 0.5));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(out.at(10, 5)[c], in.at(10, 5)[c]);
}

// The largest amount, at the image's corners too: every table index stays inside.
TEST_F(RadialBlurTest, FullTurnStaysInsideTheTables)
{
    test::PixelBuffer flat(30, 20);
    std::fill(flat.samples.begin(), flat.samples.end(), 77u);
    // The mean of equal samples is the same value, so any other result points to a wrong read or
    // sum. For cx = -3, cy is 4 and the centre lies far outside, at (-90, 80).
    for (double cx : {0.5, 0.0, 1.0, -3.0})
        EXPECT_EQ(run(radial(source(flat, ColorModeRGB8()), 100, cx, 1 - cx)).samples, flat.samples) << cx;
}

TEST_F(RadialBlurTest, TiledEqualsWholeImage)
{
    std::mt19937 rng(9);
    const test::PixelBuffer in = test::randomPixels(rng, 600, 300, ColorModeRGB8());
    const auto src = source(in, ColorModeRGB8());
    // 0.0004 is shorter than one 0.001 step, so an arc holds a single sample; 0.03 gives about
    // thirty.
    for (double amount : {0.0004, 0.03})
        for (double cx : {0.5, 0.1}) {
            SCOPED_TRACE(amount);
            auto f = radial(src, amount, cx, 0.7);
            expectEveryWorkerCountGives(f, whole(in, *f), "radial blur");
        }
}

// Far from the centre a pixel reads the ring nearest its distance, an eighth of a pixel
// apart: on a smooth image that moves its mean by a level or two at most, on noise by a
// fraction of a level on average.
TEST_F(RadialBlurTest, RingsStayCloseToTheArcSampleBySample)
{
    std::mt19937 rng(4);
    test::PixelBuffer smooth(520, 380);
    std::uniform_int_distribution<int> grain(0, 3);
    // The values stay between 20 and 223, so no clamping distorts the pattern.
    for (int y = 0; y < smooth.height; ++y)
        for (int x = 0; x < smooth.width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                smooth.at(x, y)[ch] = static_cast<std::uint32_t>(
                    120 + 100 * std::sin(x / (9.0 + ch) + y / 31.0) * std::cos(y / 13.0) + grain(rng));
    const test::PixelBuffer noise = test::randomPixels(rng, 520, 380, ColorModeRGB8());
    // At most 223 * 128 = 28544, below 32768; the 16-bit limits in the table grow by the same 128.
    test::PixelBuffer smooth16 = smooth;
    for (std::uint32_t& v : smooth16.samples)
        v *= 128;
    // worst limits the error of a single sample, mean the average error. Noise needs looser
    // limits: an arc of 0.09 has about 90 samples, so one differing pixel can move its mean by 255
    // / 90, nearly 3 levels.
    struct Case {
        const test::PixelBuffer* in;
        ColorMode mode;
        double amount, cx, cy;
        std::uint32_t worst;
        double mean;
    } cases[] = {{&smooth, ColorModeRGB8(), 0.09, 0.5, 0.5, 2, 0.2},
                 {&smooth, ColorModeRGB8(), 0.3, 0.2, 0.9, 2, 0.2},
                 {&smooth16, ColorModeRGB16(), 0.09, 0.5, 0.5, 2 * 128, 0.2 * 128},
                 {&noise, ColorModeRGB8(), 0.09, 0.5, 0.5, 32, 2.0}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.amount);
        auto f = radial(source(*t.in, t.mode), t.amount, t.cx, t.cy);
        const test::PixelBuffer got = run(f);
        // These bounds must match the source image, which starts at the origin, or the two centres
        // would differ.
        const test::PixelBuffer want = sampleBySample(*t.in, f->makeContext({0, 0, t.in->width, t.in->height}));
        std::uint32_t worst = 0;
        double total = 0;
        for (std::size_t i = 0; i < got.samples.size(); ++i) {
            // The samples are unsigned, so the smaller is taken from the larger to keep the
            // difference from wrapping.
            const std::uint32_t d = got.samples[i] > want.samples[i] ? got.samples[i] - want.samples[i]
                                                                     : want.samples[i] - got.samples[i];
            worst = std::max(worst, d);
            total += d;
        }
        EXPECT_LE(worst, t.worst);
        EXPECT_LE(total / double(got.samples.size()), t.mean);
    }
}

TEST_F(RadialBlurTest, SixteenBitsReducedMatchEightBits)
{
    const auto [src8, src16] = sourcesAtBothDepths(4, 70, 50);
    EXPECT_LE(worstReducedDifference(run(radial(src8, 0.3)), run(radial(src16, 0.3))), 2);
}

TEST_F(RadialBlurTest, OtherColorModesFail)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    auto m = boost::make_shared<ImageNode>(Image::createAtOrigin(pixels, {10, 10}, mask));
    // A run that succeeds yields "no error", which lacks this text, so the check fails then too.
    EXPECT_NE(failureOf(radial(m, 0.2)).find("RadialBlur can't handle the color mode 5"), std::string::npos);
}

} // namespace
} // namespace hm

// High pass, unsharp mask and threshold.

#include "tincture/nodes/filter/BoxBlurReference.h"
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/Blur.h"
#include "tincture/nodes/filter/HighPass.h"
#include "tincture/nodes/filter/Threshold.h"
#include "tincture/nodes/filter/UnsharpMask.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace hm {
namespace {

using test::PixelBuffer;
using Make = std::function<PixelNodePtr(ConstPixelNodePtr orig, ConstPixelNodePtr blur)>;

// Returns a maker, so that a table can hold the parameters before the sources exist. The 0 and 255
// given to the knob do not cap the value: with brightness held at 255, the 3e7 case below would
// give 0 + 32768 - 32768 = 0, not 32768.
Make highPass(double brightness)
{
    return [=](ConstPixelNodePtr o, ConstPixelNodePtr b) -> PixelNodePtr {
        HighPassParams p{"HP"};
        p.brightness = defaultKnob("brightness", 0, 255, 0, 255, brightness);
        return boost::make_shared<HighPass>(p, o, b);
    };
}

// The expected values follow orig - amount * (blur - orig), applied only where the difference
// between the two exceeds threshold / amount and then clamped to the sample range.
Make unsharp(double threshold, double amount)
{
    return [=](ConstPixelNodePtr o, ConstPixelNodePtr b) -> PixelNodePtr {
        UnsharpMaskParams p{"USM"};
        p.threshval = defaultKnob("threshval", 0, 255, 0, 255, threshold);
        p.amount = defaultKnob("amount", 0, 100, 0, 100, amount);
        return boost::make_shared<UnsharpMask>(p, o, b);
    };
}

// Takes one source, so it does not fit Make and returns the node itself.
boost::shared_ptr<Threshold> threshold(ConstPixelNodePtr s, double t)
{
    ThresholdParams p{"T"};
    p.threshval = defaultKnob("threshval", -1000, 1000, -1000, 1000, t);
    return boost::make_shared<Threshold>(p, s);
}

class SharpenFiltersTest : public test::PixelFilterTest {
protected:
    // One pixel of orig and blur (every channel alike) through a two-source filter.
    std::uint32_t pair(const ColorMode& cm, std::uint32_t orig, std::uint32_t blur, const Make& make)
    {
        PixelBuffer o(1, 1), b(1, 1);
        o.samples = {orig, orig, orig};
        b.samples = {blur, blur, blur};
        // The order is orig, then blur. All three channels are alike, so the first sample stands
        // for the pixel.
        return run(make(source(o, cm), source(b, cm))).samples[0];
    }
};

TEST_F(SharpenFiltersTest, WorkedValues)
{
    const ColorMode rgb8 = ColorModeRGB8(), rgb16 = ColorModeRGB16();
    struct Case {
        const char* what;
        ColorMode cm;
        std::uint32_t orig, blur;
        Make make;
        std::uint32_t expected;
    };
    // For unsharp(10, 2) the limit is a difference of 5: blur 105 leaves 100 alone, 106 gives 100
    // - 2 * 6 = 88. In 16 bits 10 levels are about 1285, so the limit lies near 642.5, between 642
    // and 643. Two negative parameters still give a positive limit: -6 / -0.5 = 12, so a
    // difference of 10 is ignored and one of 20 gives 90. A brightness of 3e7 levels is about
    // 3.9e9 in 16 bits, beyond a signed 32-bit sum.
    const Case cases[] = {
        {"high pass flat 8", rgb8, 90, 90, highPass(128), 128},
        {"high pass flat 16", rgb16, 9000, 9000, highPass(128), 16449},
        {"high pass clamps", rgb8, 10, 90, highPass(0), 0},
        {"unsharp amount 0", rgb8, 100, 10, unsharp(0, 0), 100},
        {"unsharp sharpens", rgb8, 100, 90, unsharp(0, 1), 110},
        {"unsharp equal", rgb8, 100, 100, unsharp(0, 1), 100},
        {"unsharp at the limit", rgb8, 100, 105, unsharp(10, 2), 100},
        {"unsharp past the limit", rgb8, 100, 106, unsharp(10, 2), 88},
        {"unsharp clamps", rgb8, 250, 100, unsharp(0, 5), 255},
        {"high pass beyond the 32-bit sums", rgb16, 0, 32768, highPass(3e7), 32768},
        {"high pass far below", rgb16, 32768, 0, highPass(-3e7), 0},
        {"unsharp truncates towards zero", rgb8, 100, 97, unsharp(0, 0.5), 101},
        {"unsharp truncates below zero", rgb8, 1, 4, unsharp(0, 0.5), 0},
        {"unsharp 16 at the limit", rgb16, 9000, 9642, unsharp(10, 2), 9000},
        {"unsharp 16 past the limit", rgb16, 9000, 9643, unsharp(10, 2), 7714},
        // A push far below one level still moves the sample: the truncation is exact.
        {"unsharp tiny amount", rgb8, 100, 101, unsharp(0, 1e-20), 99},
        {"unsharp negative amount pulls", rgb8, 100, 90, unsharp(0, -0.5), 95},
        {"unsharp negative amount, negative threshold", rgb8, 100, 90, unsharp(-6, -0.5), 100},
        {"unsharp negative amount, threshold passed", rgb8, 100, 80, unsharp(-6, -0.5), 90},
        {"unsharp largest amount", rgb16, 9000, 9001, unsharp(0, 1e300), 0},
        {"unsharp largest amount upwards", rgb16, 9000, 8999, unsharp(0, 1e300), 32768},
        {"unsharp NaN amount", rgb8, 100, 10, unsharp(0, NAN), 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pair(c.cm, c.orig, c.blur, c.make), c.expected) << c.what;
}

TEST_F(SharpenFiltersTest, ThresholdByTruncatedMean)
{
    // Turns a level into the maker that runRow expects.
    const auto t = [&](double level) { return [=](ConstPixelNodePtr s) -> PixelNodePtr { return threshold(s, level); }; };
    // The last pixel sums to 511, whose mean truncates to 170: it passes 128 here and fails 171
    // below. A mean equal to the level passes, which is why level 0 turns even black to white,
    // while level 256 is out of reach for 255.
    EXPECT_EQ(runRow(ColorModeRGB8(), {127, 127, 127, 128, 128, 128, 255, 255, 1}, t(128)),
              (std::vector<std::uint32_t>{0, 0, 0, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(runRow(ColorModeRGB8(), {255, 255, 1}, t(171)), (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(runRow(ColorModeRGB8(), {0, 0, 0}, t(0)), (std::vector<std::uint32_t>{255, 255, 255}));
    EXPECT_EQ(runRow(ColorModeRGB8(), {255, 255, 255}, t(256)), (std::vector<std::uint32_t>{0, 0, 0}));
    // 16449 is what level 128 becomes in 16 bits, so the first pixel sits exactly on the level and
    // must pass. White is 32768 in this mode.
    EXPECT_EQ(runRow(ColorModeRGB16(), {16449, 16449, 16449, 16320, 16320, 16320}, t(128)),
              (std::vector<std::uint32_t>{32768, 32768, 32768, 0, 0, 0}));
}

// Orig an image of several tiles, blur its Blur (tiles of 512 x 512): the filters' own
// 256-pixel tiles read both grids.
TEST_F(SharpenFiltersTest, TiledEqualsWholeImage)
{
    std::mt19937 rng(11);
    const PixelBuffer in = test::randomPixels(rng, 600, 560, ColorModeRGB8());
    const auto src = source(in, ColorModeRGB8());
    BlurParams bp{"B"};
    bp.radiusType = 1;
    bp.radius = defaultKnob("radius", 0, 1000, 0, 1000, 3);
    auto blur = boost::make_shared<Blur>(bp, src);
    // The radius 3 has to agree with bp.radius above, or the reference would describe another blur
    // than the one in the graph. At 600 x 560 the image spans 2 x 2 of the blur's tiles and 3 x 3
    // of the filters'.
    const PixelBuffer blurred = test::boxBlurReference(in, Blur::makeContext(3, 3, {0, 0, 600, 560}).radii);

    struct Case {
        Make make;
        std::function<std::uint32_t(std::uint32_t o, std::uint32_t b)> reference;
    };
    // The samples are unsigned, so the differences are taken as int to let them go below zero. The
    // unsharp limit is 8 / 1.5 = 5.33: a difference of 5 keeps the sample, 6 moves it by 9.
    // Truncation comes before the clamp.
    const Case cases[] = {
        {highPass(100), [](std::uint32_t o, std::uint32_t b) { return std::clamp<int>(int(o) + 100 - int(b), 0, 255); }},
        {unsharp(8, 1.5),
         [](std::uint32_t o, std::uint32_t b) {
             const int d = int(b) - int(o);
             return std::abs(d) > 8 / 1.5 ? std::clamp<int>(int(o - 1.5 * d), 0, 255) : int(o);
         }},
    };
    for (const Case& c : cases) {
        PixelBuffer expected = in;
        for (std::size_t i = 0; i < in.samples.size(); ++i)
            expected.samples[i] = c.reference(in.samples[i], blurred.samples[i]);
        expectEveryWorkerCountGives(c.make(src, blur), expected, "sharpening");
    }
    PixelBuffer expected = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const std::uint32_t* p = in.at(x, y);
            // The integer division truncates the mean before the comparison, and the one result
            // fills all three channels.
            const std::uint32_t v = (p[0] + p[1] + p[2]) / 3 >= 100 ? 255 : 0;
            std::fill(expected.at(x, y), expected.at(x, y) + 3, v);
        }
    expectEveryWorkerCountGives(threshold(src, 100), expected, "sharpening");
}

TEST_F(SharpenFiltersTest, SixteenBitsReducedMatchEightBits)
{
    const auto [a8, a16] = sourcesAtBothDepths(5, 80, 40);
    const auto [b8, b16] = sourcesAtBothDepths(6, 80, 40);
    // The two depths truncate at different steps, so a small difference is allowed here. Threshold
    // gives only black or white, where a pixel on the wrong side of the level would be off by the
    // full range, hence the exact match below.
    for (const Make& make : {highPass(127), unsharp(10, 0.8), unsharp(0, 3)})
        EXPECT_LE(worstReducedDifference(run(make(a8, b8)), run(make(a16, b16))), 2);
    for (double t : {0.0, 90.0, 127.0, 200.0})
        EXPECT_EQ(worstReducedDifference(run(threshold(a8, t)), run(threshold(a16, t))), 0) << t;
}

TEST_F(SharpenFiltersTest, OtherColorModesFail)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    auto m = boost::make_shared<ImageNode>(Image::createAtOrigin(pixels, {10, 10}, mask));
    // The mask image serves as both sources, since the color mode has to stop the filter before
    // the pixel values matter.
    const std::pair<PixelNodePtr, std::string> cases[] = {
        {highPass(10)(m, m), "HighPass can't handle the color mode 5"},
        {unsharp(1, 1)(m, m), "UnsharpMask can't handle the color mode 5"},
        {threshold(m, 1), "Threshold can't handle the color mode 5"},
    };
    for (const auto& [node, message] : cases)
        EXPECT_NE(failureOf(node).find(message), std::string::npos) << message;
}

} // namespace
} // namespace hm

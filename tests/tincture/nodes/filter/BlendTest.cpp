/*
 * Runs Blend nodes over random images and compares the result, sample by sample, with the same
 * blend made by calling the row kernels on whole rows. The fixture makes the inputs and runs each
 * graph on a fork-join pool of its own, while the reference calls the kernels directly with
 * kStrength. The two agree only while kStrength and the knob value set in paramsOf describe the
 * same strength. Further tests feed the node inputs it must reject and check the error text, and
 * compare its printed description.
 */
#include "tincture/CountingPixelPool.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunGraph.h"

#include "tincture/Image.h"
#include "tincture/nodes/filter/Blend.h"
#include "tincture/nodes/filter/BlendKernels.h"
#include "tincture/nodes/filter/BlendMode.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "util/fj/ForkJoinPool.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace hm {
namespace {

using test::PixelBuffer;

constexpr ColorMode kMaskMode{ColorMode::Mask, 2, 2, 0, 0x7FF};
constexpr ColorMode kGrey16{ColorMode::Grey16, 2, 2, 0, 0x8000};

// Strength knob value 70 of 0 .. 100 maps to 0.7, used in single precision.
const double kStrength = static_cast<double>(0.7f);

BlendParams paramsOf(BlendMode mode)
{
    // The mode is passed on as a plain number, so a value with no enumerator, such as 25, reaches
    // the node unchanged.
    BlendParams p{"/stylet/blend", static_cast<std::int32_t>(mode)};
    p.amount = defaultKnob("amount", 0, 1, 0, 100, 70);
    return p;
}

class BlendTest : public test::FilterGraphTest {
protected:
    // A random image of colour mode cm over `bounds` (a view into a larger image at the
    // origin, so its origin may lie anywhere right of and below (0, 0)).
    ImagePtr randomImage(std::mt19937& rng, const Rect& bounds, const ColorMode& cm)
    {
        // The whole image reaches from (0, 0) to the lower right corner of the bounds, so the view
        // always fits: bounds of {20, 30, 620, 330} need a 620 x 330 image.
        ImagePtr whole = Image::createAtOrigin(pixels, {bounds.x1, bounds.y1}, cm);
        if (cm == kMaskMode) {
            // Both ends of the distribution are included, so masks can hold 0 and the full 0x7FF.
            // Each sample is copied as two bytes, the mask mode's pixel size.
            std::uniform_int_distribution<int> sample(0, 0x7FF);
            for (std::int32_t y = 0; y < bounds.y1; ++y)
                for (std::int32_t x = 0; x < bounds.x1; ++x) {
                    const std::int16_t s = static_cast<std::int16_t>(sample(rng));
                    std::memcpy(whole->pixelAt(x, y), &s, 2);
                }
        } else {
            test::fillImage(*whole, test::randomPixels(rng, bounds.x1, bounds.y1, cm));
        }
        return whole->subImage(bounds, {1, 1});
    }

    ImagePtr run(int workers, const PixelNodePtr& root)
    {
        // Each run gets a new pool, so one graph can be run with several worker counts in turn.
        // The pool is terminated on both ways out, and a failure is rethrown for the caller to
        // examine.
        const auto threads = boost::make_shared<util::fj::ForkJoinPool>(workers);
        threads->startWorkers();
        ImagePtr result;
        try {
            result = test::GraphRun{}(*threads, pixels, root);
        } catch (...) {
            threads->terminate();
            throw;
        }
        threads->terminate();
        return result;
    }
};

// The whole image blended row by row with the row kernels.
template <class Px>
PixelBuffer reference(BlendMode mode, const Image& base, const Image& top, const Image* mask, PixelPool& pool)
{
    // The inputs are addressed in the coordinates they share, but the output starts at (0, 0).
    // With a base from (20, 30), row 30 of base, top and mask gives output row 0. Top and mask
    // must therefore cover the base's bounds.
    const Rect& r = base.bounds();
    ImagePtr out = Image::createAtOrigin(pool, {r.x1 - r.x0, r.y1 - r.y0}, base.colorMode());
    using S = typename Px::Sample;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const auto* b = reinterpret_cast<const S*>(base.pixelAt(r.x0, y));
        const auto* t = reinterpret_cast<const S*>(top.pixelAt(r.x0, y));
        auto* o = reinterpret_cast<S*>(out->pixelAt(0, y - r.y0));
        const int width = static_cast<int>(r.width());
        // Masked and plain kernels take the strength as different factors, each derived from the
        // same kStrength; mixing them up would break the comparison.
        if (mask)
            maskedBlendRowKernel<Px>(mode, mask->colorMode().mode)(b, t, mask->pixelAt(r.x0, y), o, width,
                                                                   maskedBlendStrengthFactor(kStrength));
        else
            blendRowKernel<Px>(mode)(b, t, o, width, blendStrengthFactor(kStrength));
    }
    return test::pixelsOf(*out);
}

TEST_F(BlendTest, TilesOfEveryWorkerCountMatchTheWholeImage)
{
    struct Case {
        BlendMode mode;
        ColorMode pixels;
        bool masked;
        ColorMode mask;
    };
    const Case cases[] = {
        {BlendMode::MULTIPLY, ColorModeRGB8(), false, {}},
        {BlendMode::HUE, ColorModeRGB16(), false, {}},
        {BlendMode::SOFT_LIGHT, ColorModeRGB8(), true, kMaskMode},
        {BlendMode::OVERLAY, ColorModeRGB16(), true, ColorModeRGB8()},
        {BlendMode::COLOR, ColorModeRGB16(), true, kMaskMode},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        // 600 x 300 from (20, 30): partial tiles on every edge.  Top and mask start
        // elsewhere and reach further.
        const ImagePtr base = randomImage(rng, {20, 30, 620, 330}, c.pixels);
        const ImagePtr top = randomImage(rng, {0, 0, 640, 340}, c.pixels);
        const ImagePtr mask = c.masked ? randomImage(rng, {10, 5, 650, 350}, c.mask) : nullptr;
        // The sample type is a template argument, so the colour mode known at run time picks the
        // instantiation here. Base and top share that mode; the mask may have another, as in the
        // OVERLAY case.
        const PixelBuffer expected = c.pixels == ColorModeRGB8()
                                         ? reference<RGB8>(c.mode, *base, *top, mask.get(), pixels)
                                         : reference<RGB16>(c.mode, *base, *top, mask.get(), pixels);
        auto blend = boost::make_shared<Blend>(paramsOf(c.mode), boost::make_shared<ImageNode>(base),
                                               boost::make_shared<ImageNode>(top),
                                               mask ? boost::make_shared<ImageNode>(mask) : nullptr);
        // One node serves both runs, so the second also shows that the first left nothing behind
        // in it that changes the result.
        for (int workers : {1, 8}) {
            const ImagePtr out = run(workers, blend);
            // The output must keep the base's origin, unlike the reference, which starts at (0,
            // 0). Equal bounds also make the sizes agree before the loop below indexes both sample
            // arrays with one counter.
            ASSERT_EQ(out->bounds(), base->bounds());
            ASSERT_EQ(out->colorMode(), c.pixels);
            const PixelBuffer got = test::pixelsOf(*out);
            for (std::size_t i = 0; i < got.samples.size(); ++i)
                ASSERT_EQ(got.samples[i], expected.samples[i])
                    << Blend::modeName(static_cast<std::int32_t>(c.mode)) << " " << c.pixels << " mask " << c.masked
                    << " workers " << workers << " sample " << i;
        }
    }
}

TEST_F(BlendTest, UnsupportedInputsFailEveryTile)
{
    std::mt19937 rng(5);
    const ImagePtr rgb = randomImage(rng, {0, 0, 300, 20}, ColorModeRGB8());
    const ImagePtr rgb16 = randomImage(rng, {0, 0, 300, 20}, ColorModeRGB16());
    // The mask and grey images are left unfilled, since their cases are expected to fail on the
    // colour mode, whatever the samples.
    const ImagePtr masks = Image::createAtOrigin(pixels, {300, 20}, kMaskMode);
    const ImagePtr grey = Image::createAtOrigin(pixels, {300, 20}, kGrey16);
    // One tile, wider than the top.
    const ImagePtr wide = randomImage(rng, {0, 0, 200, 20}, ColorModeRGB8());
    const ImagePtr narrow = randomImage(rng, {0, 0, 100, 20}, ColorModeRGB8());
    struct Case {
        BlendMode mode;
        ImagePtr base, top, mask;
        const char* error;
    };
    // Each case is wrong in one respect: a colour mode, a blend mode, or the top's size. LIGHTNESS
    // has a name but is still refused, and 25 is refused under the name "unknown". In the size
    // case the output is 200 wide and the top only 100, so the bounds check fails.
    const Case cases[] = {
        {BlendMode::NORMAL, masks, masks, nullptr, ": Blend can't handle the color mode 5"},
        {BlendMode::NORMAL, rgb, rgb, grey, ": Unknown mask colormode 4"},
        {BlendMode::LIGHTNESS, rgb, rgb, nullptr, ": TODO: unknown blend: LIGHTNESS"},
        {static_cast<BlendMode>(25), rgb, rgb, masks, ": TODO: unknown blend: unknown"},
        {BlendMode::NORMAL, wide, narrow, nullptr, "out.bounds.within(top.bounds)"},
        {BlendMode::SCREEN, rgb16, rgb, rgb, ": Blend top color mode 1 differs from the base's 2"},
        {BlendMode::NORMAL, rgb, rgb16, nullptr, ": Blend top color mode 2 differs from the base's 1"},
    };
    for (const Case& c : cases) {
        auto blend = boost::make_shared<Blend>(paramsOf(c.mode), boost::make_shared<ImageNode>(c.base),
                                               boost::make_shared<ImageNode>(c.top),
                                               c.mask ? boost::make_shared<ImageNode>(c.mask) : nullptr);
        // The expected text is searched for inside the message, so whatever surrounds it may
        // change without breaking the test.
        const std::string error = failureOf(blend);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(BlendTest, DescriptionNamesModeStrengthAndSources)
{
    std::mt19937 rng(1);
    auto base = boost::make_shared<ImageNode>(randomImage(rng, {0, 0, 4, 4}, ColorModeRGB8()));
    const Blend blend(paramsOf(BlendMode::MULTIPLY), base, base, nullptr);
    std::ostringstream text, image, knob;
    // The knob and the source are printed by their own functions and spliced into the expected
    // text, so this test fixes only Blend's part of the format. One node serves as both sources,
    // hence the same text twice, and the absent mask prints as (null).
    blend.print(text);
    base->print(image);
    printKnob(knob, blend.params.amount);
    EXPECT_EQ(text.str(), "Blend(\"/stylet/blend\", flavor=MULTIPLY, strength=" + knob.str() + ", src1=" +
                              image.str() + ", src2=" + image.str() + ", mask=(null))");
    EXPECT_EQ(blend.dotShape(), "triangle");
    EXPECT_EQ(blend.typeName(), "Blend");

    // For a number without a name, printBlendMode adds the number itself, while modeName gives the
    // bare word.
    std::ostringstream unknown;
    printBlendMode(unknown, 25);
    EXPECT_EQ(unknown.str(), "unknown<25>");
    EXPECT_STREQ(Blend::modeName(25), "unknown");
}

} // namespace
} // namespace hm

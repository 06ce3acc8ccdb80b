/*
 * Checks five filters that compute an output pixel from the input pixel at the same place: channel
 * mix, grey mix, photo filter, solid colour and invert. Small factories build the nodes, and
 * filterCases() pairs each filter with a reference written in plain arithmetic. The same cases
 * then serve the tiled runs, the comparison of 8-bit with 16-bit results and the refusal of other
 * colour modes. Separate tests cover hand-worked pixels, identity mixes, the tiles a solid colour
 * depends on, and printed descriptions.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/filter/ChannelMix.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/GreyMixer.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/Invert.h"
#include "tincture/nodes/filter/PhotoFilter.h"
#include "tincture/nodes/filter/SolidColor.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace hm {
namespace {

using test::PixelBuffer;

// A knob whose value is used as it is (equal user-interface ends).
Knob num(double v) { return defaultKnob("k", -1e9, 1e9, 0, 0, v); }

// The mode picks the output channel: 0 red, 1 green, 2 blue. The three factors weigh the input's
// red, green and blue, and the constant is given in 8-bit levels at both depths.
MixerChannelDef channel(int mode, double r, double g, double b, double constant)
{
    return {mode, num(r), num(g), num(b), num(constant)};
}

// An output channel without a definition passes through unchanged, so an empty list makes the node
// an identity.
PixelNodePtr channelMix(ConstPixelNodePtr src, std::vector<MixerChannelDef> channels)
{
    return boost::make_shared<ChannelMix>(ChannelMixParams{"mix", std::move(channels)}, std::move(src));
}

PixelNodePtr greyMixer(ConstPixelNodePtr src, double r, double g, double b, double constant)
{
    return boost::make_shared<GreyMixer>(GreyMixerParams{"grey", num(r), num(g), num(b), num(constant)}, std::move(src));
}

PixelNodePtr photoFilter(ConstPixelNodePtr src, double r, double g, double b, double amount)
{
    return boost::make_shared<PhotoFilter>(PhotoFilterParams{"photo", num(r), num(g), num(b), num(amount)},
                                           std::move(src));
}

// The colour is given in 8-bit levels whatever the depth of the source; for a 16-bit source the
// levels are carried over, so 128 becomes 16449.
PixelNodePtr solidColor(ConstPixelNodePtr src, double r, double g, double b)
{
    return boost::make_shared<SolidColor>(SolidColorParams{"solid", ColorModeRGB8(), num(r), num(g), num(b)},
                                          std::move(src));
}

PixelNodePtr invert(ConstPixelNodePtr src) { return boost::make_shared<Invert>("inv", std::move(src)); }

// Plain references, one pixel at a time, in double precision.
std::int64_t clampTo(double v, int max) { return std::clamp<std::int64_t>(static_cast<std::int64_t>(v), 0, max); }

std::uint32_t mixReference(const std::uint32_t* px, double r, double g, double b, double constant, int max)
{
    // The factors go through float, so a value such as 0.3 has float precision here. The added
    // 16384 is half of 32768 and makes the later truncation round. With 0.5 R + 0.25 G, R = 100
    // and G = 40, the sum divided by 32768 is 60.5, which gives 60 before the constant.
    const double sum = double(float(r) * 32768.0f) * px[0] + double(float(g) * 32768.0f) * px[1] +
                       double(float(b) * 32768.0f) * px[2] + 16384.0;
    // The constant is added after the weighted sum has been rounded, so its fraction is cut off on
    // its own and can't tip the rounding.
    const int offset = max == 255 ? int(constant) : level8To16(int(constant));
    return static_cast<std::uint32_t>(clampTo(std::trunc(sum / 32768.0) + offset, max));
}

std::uint32_t photoReference(std::uint32_t c, int level, double amount, int max)
{
    // The level is held in 64 bits because 2 * c * k can reach 2 * 32768 * 32768 = 2^31, one more
    // than a signed 32-bit integer holds.
    const std::int64_t k = max == 255 ? level : level8To16(level);
    // First the colour is multiplied in and rounded to the nearest sample, then the mix with the
    // original is truncated; the order decides the last digit. For c = 200 and level 128 at 8
    // bits, (51200 + 255) / 510 gives 100. For c = 201, black and amount 0.5, the mix is 100.5 and
    // ends as 100.
    const std::int64_t f = std::min<std::int64_t>((2 * c * k + max) / (2 * max), max);
    const float a = float(amount);
    return static_cast<std::uint32_t>(clampTo(std::trunc(f * double(a) + c * (1.0 - double(a))), max));
}

// One filter with its reference. The name does more than label failures: the colour mode test
// searches for it in the error message, so it must match the name the node reports.
struct FilterCase {
    std::string name;
    std::function<PixelNodePtr(ConstPixelNodePtr)> make;
    // The output pixel of the input pixel, samples up to max.
    std::function<void(const std::uint32_t* in, std::uint32_t* out, int max)> reference;
};

std::vector<FilterCase> filterCases()
{
    return {
        {"ChannelMix",
         [](ConstPixelNodePtr s) {
             // The first red definition is replaced by the second; channel 7 is skipped.
             return channelMix(s, {channel(0, 1, 1, 1, 0), channel(2, -0.5, 0.2, 1.3, 20), channel(7, 0, 0, 0, 9),
                                   channel(0, 0.6, 0.3, 0.1, 5)});
         },
         [](const std::uint32_t* in, std::uint32_t* out, int max) {
             // The outputs are computed from the untouched input pixel, so the new red must not
             // feed into blue. Green has no definition and is copied.
             out[0] = mixReference(in, 0.6, 0.3, 0.1, 5, max);
             out[1] = in[1];
             out[2] = mixReference(in, -0.5, 0.2, 1.3, 20, max);
         }},
        {"GreyMixer", [](ConstPixelNodePtr s) { return greyMixer(s, 0.3, 0.59, 0.11, -3); },
         [](const std::uint32_t* in, std::uint32_t* out, int max) {
             out[0] = out[1] = out[2] = mixReference(in, 0.3, 0.59, 0.11, -3, max);
         }},
        {"PhotoFilter", [](ConstPixelNodePtr s) { return photoFilter(s, 236, 138, 0, 0.25); },
         [](const std::uint32_t* in, std::uint32_t* out, int max) {
             const int levels[] = {236, 138, 0};
             for (int c = 0; c < 3; ++c)
                 out[c] = photoReference(in[c], levels[c], 0.25, max);
         }},
        {"SolidColor", [](ConstPixelNodePtr s) { return solidColor(s, 12, 200, 255); },
         [](const std::uint32_t*, std::uint32_t* out, int max) {
             const int levels[] = {12, 200, 255};
             for (int c = 0; c < 3; ++c)
                 out[c] = max == 255 ? levels[c] : level8To16(levels[c]);
         }},
        {"Invert", [](ConstPixelNodePtr s) { return invert(s); },
         [](const std::uint32_t* in, std::uint32_t* out, int max) {
             for (int c = 0; c < 3; ++c)
                 out[c] = max - in[c];
         }},
    };
}

class PerPixelFiltersTest : public test::PixelFilterTest {};

TEST_F(PerPixelFiltersTest, WorkedValues)
{
    struct Case {
        const char* what;
        ColorMode cm;
        std::function<PixelNodePtr(ConstPixelNodePtr)> make;
        std::vector<std::uint32_t> in;
        std::vector<std::uint32_t> expected;
    };
    // Expected values are worked by hand. The luma weights add up to 1, and white must stay 255
    // instead of dropping to 254 through truncation. In the mix that gives 16449, the factors are
    // 0, so the constant 128 is seen alone on the 16-bit scale. Solid levels of 256 and -5 end at
    // the limits of the sample range.
    const Case cases[] = {
        {"mix: 0.5 R + 0.25 G + 10, rounded", ColorModeRGB8(),
         [](ConstPixelNodePtr s) { return channelMix(s, {channel(0, 0.5, 0.25, 0, 10)}); }, {100, 40, 7}, {70, 40, 7}},
        {"mix: a negative sum clamps to 0", ColorModeRGB8(),
         [](ConstPixelNodePtr s) { return channelMix(s, {channel(1, -1, 0, 0, 0)}); }, {100, 40, 7}, {100, 0, 7}},
        {"mix: constant on the 16-bit scale", ColorModeRGB16(),
         [](ConstPixelNodePtr s) { return channelMix(s, {channel(2, 0, 0, 0, 128)}); }, {1, 2, 3}, {1, 2, 16449}},
        {"grey: red only copies red", ColorModeRGB8(), [](ConstPixelNodePtr s) { return greyMixer(s, 1, 0, 0, 0); },
         {200, 10, 20, 255, 0, 0}, {200, 200, 200, 255, 255, 255}},
        {"grey: luma weights of white", ColorModeRGB8(),
         [](ConstPixelNodePtr s) { return greyMixer(s, 0.299, 0.587, 0.114, 0); }, {255, 255, 255}, {255, 255, 255}},
        {"photo: amount 0 keeps the pixel", ColorModeRGB8(),
         [](ConstPixelNodePtr s) { return photoFilter(s, 10, 20, 30, 0); }, {200, 100, 50}, {200, 100, 50}},
        {"photo: white at full amount keeps the pixel", ColorModeRGB8(),
         [](ConstPixelNodePtr s) { return photoFilter(s, 255, 255, 255, 1); }, {200, 100, 50}, {200, 100, 50}},
        {"photo: full amount", ColorModeRGB8(), [](ConstPixelNodePtr s) { return photoFilter(s, 128, 0, 255, 1); },
         {200, 100, 50}, {100, 0, 50}},
        {"photo: half of black, truncated", ColorModeRGB8(),
         [](ConstPixelNodePtr s) { return photoFilter(s, 0, 0, 0, 0.5); }, {201, 100, 51}, {100, 50, 25}},
        {"photo: 16-bit level", ColorModeRGB16(), [](ConstPixelNodePtr s) { return photoFilter(s, 128, 255, 0, 1); },
         {32768, 32768, 32768}, {16449, 32768, 0}},
        {"solid: clamped to the sample range", ColorModeRGB8(),
         [](ConstPixelNodePtr s) { return solidColor(s, 10, 256, -5); }, {1, 2, 3}, {10, 255, 0}},
        {"solid: 16-bit levels", ColorModeRGB16(), [](ConstPixelNodePtr s) { return solidColor(s, 255, 128, 256); },
         {1, 2, 3}, {32768, 16449, 32768}},
        {"invert 8-bit", ColorModeRGB8(), invert, {0, 100, 255}, {255, 155, 0}},
        {"invert 16-bit", ColorModeRGB16(), invert, {0, 32768, 100}, {32768, 0, 32668}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runRow(c.cm, c.in, c.make), c.expected) << c.what;
}

TEST_F(PerPixelFiltersTest, IdentityMixesLeaveEverySampleUnchanged)
{
    std::mt19937 rng(5);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        PixelBuffer in = test::randomPixels(rng, 300, 40, cm);
        // Random samples might miss the ends of the range, where rounding or clamping errors would
        // show, so the first pixel holds 0, the maximum and one below it.
        in.samples[0] = 0;
        in.samples[1] = static_cast<std::uint32_t>(cm.maxValue);
        in.samples[2] = static_cast<std::uint32_t>(cm.maxValue - 1);
        auto src = source(in, cm);
        // With no definitions nothing is mixed, while the next case goes through the arithmetic
        // with factors of 1: (32768 * v + 16384) / 32768 is v + 0.5, which truncates back to v.
        EXPECT_EQ(run(channelMix(src, {})).samples, in.samples) << cm;
        EXPECT_EQ(run(channelMix(src, {channel(0, 1, 0, 0, 0), channel(1, 0, 1, 0, 0), channel(2, 0, 0, 1, 0)})).samples,
                  in.samples)
            << cm;
    }
}

TEST_F(PerPixelFiltersTest, MultiTileRunsMatchThePerPixelReference)
{
    std::mt19937 rng(11);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 523, 300, cm);  // 3 x 2 tiles, the right ones 11 wide
        // One source node serves all five graphs in turn, so a filter that wrote into its input
        // would also upset the filters after it.
        auto src = source(in, cm);
        for (const FilterCase& f : filterCases()) {
            const PixelBuffer out = run(f.make(src));
            ASSERT_EQ(out.samples.size(), in.samples.size()) << f.name;
            PixelBuffer expected(in.width, in.height);
            for (std::size_t i = 0; i < in.samples.size(); i += 3)
                f.reference(&in.samples[i], &expected.samples[i], static_cast<int>(cm.maxValue));
            EXPECT_EQ(out.samples, expected.samples) << f.name << " " << cm;
        }
    }
}

TEST_F(PerPixelFiltersTest, SixteenBitResultsReducedTo8BitsStayWithin2Levels)
{
    const auto [src8, src16] = sourcesAtBothDepths(17, 64, 64);
    for (const FilterCase& f : filterCases()) {
        EXPECT_LE(worstReducedDifference(run(f.make(src8)), run(f.make(src16))), 2) << f.name;
    }
}

// The filter colour is rounded before the mix: truncated, it pulls the 8-bit result a
// level below the 16-bit one, and the truncating mix may add another.
TEST_F(PerPixelFiltersTest, PhotoFilterAloneStaysWithin1LevelAcrossDepths)
{
    // Dividing the sample index by 3 gives grey pixels 0 to 255, so the ramp holds each 8-bit
    // level once in all three channels.
    PixelBuffer ramp8(256, 1);
    for (std::size_t i = 0; i < ramp8.samples.size(); ++i)
        ramp8.samples[i] = static_cast<std::uint32_t>(i / 3);
    PixelBuffer ramp16 = ramp8;
    // The 16-bit ramp is made from the same levels, so a difference between the results comes from
    // the filter's rounding and not from the inputs.
    for (std::uint32_t& v : ramp16.samples)
        v = static_cast<std::uint32_t>(level8To16(static_cast<std::int32_t>(v)));
    const auto src8 = source(ramp8, ColorModeRGB8());
    const auto src16 = source(ramp16, ColorModeRGB16());
    for (const double amount : {0.6, 0.8}) {
        const auto make = [&](ConstPixelNodePtr s) { return photoFilter(std::move(s), 236, 138, 60, amount); };
        EXPECT_LE(worstReducedDifference(run(make(src8)), run(make(src16))), 1) << amount;
    }
}

TEST_F(PerPixelFiltersTest, OtherColorModesFailTheTile)
{
    // The image is left unfilled, as the test is about its colour mode and not its samples. It is
    // wrapped in an ImageNode directly.
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    auto src = boost::make_shared<ImageNode>(Image::createAtOrigin(pixels, {10, 10}, mask));
    for (const FilterCase& f : filterCases()) {
        // If the run doesn't throw, this text stays and the search below fails, so a filter that
        // accepts the mode is reported too.
        std::string failure = "no error";
        try {
            run(f.make(src));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        EXPECT_NE(failure.find(": " + f.name + " can't handle the color mode 5"), std::string::npos) << failure;
    }
}

// It reads none of them, but a tile without sources would be made when the run starts,
// long before the look that uses it.
TEST_F(PerPixelFiltersTest, SolidColorWaitsForTheSourceTileUnderEachTile)
{
    auto src = source(PixelBuffer(520, 300), ColorModeRGB8());
    auto solid = solidColor(src, 1, 2, 3);
    NodeGraph graph("g", solid);
    GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
    // Nothing is run here. The context first numbers the nodes and does the preflight, so that it
    // can then supply the node ids used to look up tiles below.
    ctx->enumerateNodes(graph);
    ctx->preflight(graph);
    const TileDependencyGraph needs = solid->identifySourceTiles(*ctx);
    // 520 x 300 pixels make 3 x 2 tiles, and the map must hold an entry for each of the six.
    ASSERT_EQ(needs.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        // Tile i must wait for exactly one source tile, the one with the same index.
        const auto& entries = needs.at(TileId(solid->nodeId(*ctx), i)).sources().entries();
        ASSERT_EQ(entries.size(), 1u) << i;
        EXPECT_EQ(entries[0].tileId, TileId(src->nodeId(*ctx), i)) << i;
    }
}

TEST_F(PerPixelFiltersTest, Descriptions)
{
    auto src = source(PixelBuffer(4, 4), ColorModeRGB8());
    std::ostringstream srcText;
    src->print(srcText);
    auto text = [](const PixelNodePtr& n) {
        std::ostringstream os;
        n->print(os);
        return os.str();
    };
    EXPECT_EQ(text(invert(src)), "Invert(\"inv\", src=" + srcText.str() + ")");
    EXPECT_EQ(text(channelMix(src, {channel(0, 1, 0, 0, 0)})), "ChannelMix(\"mix\", src=" + srcText.str() + ")");
    // The knobs print under the name given by num(), so the text shows "k" and not their values.
    const std::string grey = text(greyMixer(src, 1, 0, 0, 0));
    EXPECT_EQ(grey.rfind("GreyMixer(\"grey\", redAmount=\"k\"", 0), 0u) << grey;
    EXPECT_NE(grey.find("\", blueAmount=\"k\""), std::string::npos) << grey;
    EXPECT_TRUE(grey.ends_with(", src=" + srcText.str() + ")")) << grey;
    const std::string photo = text(photoFilter(src, 1, 2, 3, 1));
    // The photo filter prints its source before the knobs, while the grey mixer above ends with
    // it; the position is part of what is checked.
    EXPECT_EQ(photo.rfind("PhotoFilter(\"photo\", src=" + srcText.str() + " red=", 0), 0u) << photo;
    EXPECT_NE(photo.find(" amount=\"k\""), std::string::npos) << photo;
    EXPECT_EQ(text(solidColor(src, 1, 2, 3)).rfind("SolidColor(\"solid\", redAmount=", 0), 0u);
}

} // namespace
} // namespace hm

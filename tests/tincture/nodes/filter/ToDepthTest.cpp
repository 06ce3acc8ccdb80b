/*
 * Checks the node that carries pictures between 8 and 16 bits, and the filters run between the two
 * conversions. The first test compares the conversions with level8To16 and with hand-picked
 * rounding cases. The second raises two 8-bit pictures, runs a filter on them, lowers the result,
 * and expects the samples the same filter gives when run on the 8-bit pictures directly. Levels,
 * multiply and screen are also compared with worked values, so that an error shared by both routes
 * would still show.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/PointListVal.h"
#include "tincture/nodes/filter/Blend.h"
#include "tincture/nodes/filter/BlendMode.h"
#include "tincture/nodes/filter/Curves.h"
#include "tincture/nodes/filter/Invert.h"
#include "tincture/nodes/filter/Levels.h"
#include "tincture/nodes/filter/ToDepth.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <functional>
#include <random>
#include <string>

namespace hm {
namespace {

using test::PixelBuffer;

class ToDepthTest : public test::PixelFilterTest {};

// A picture carried to 16 bits and back comes back unchanged, tiled or not; the way back
// rounds to nearest and takes the colour mode of the node it is given.
TEST_F(ToDepthTest, UpAndBackGivesThePictureBack)
{
    std::mt19937 rng(5);
    const PixelBuffer in = test::randomPixels(rng, 600, 300, ColorModeRGB8());  // 3 x 2 tiles
    const auto src8 = source(in, ColorModeRGB8());
    // Without a reference node ToDepth goes to 16 bits; with one, as in back below, it takes that
    // node's colour mode.
    const auto up = boost::make_shared<ToDepth>("up", src8, nullptr);
    PixelBuffer deep = in;
    for (std::uint32_t& s : deep.samples)
        s = static_cast<std::uint32_t>(level8To16(static_cast<std::int32_t>(s)));
    EXPECT_EQ(run(up).samples, deep.samples);
    expectEveryWorkerCountGives(boost::make_shared<ToDepth>("back", up, src8), in, "8 to 16 and back");

    // 16 bits to 8 round to nearest; 16 to 16 copies.
    const auto back = [&](ConstPixelNodePtr s) { return boost::make_shared<ToDepth>("back", s, src8); };
    // One 8-bit level is 32768 / 255, about 128.5 steps, so the inputs sit on either side of the
    // halves: 64 is 0.498 and gives 0, 65 is 0.506 and gives 1, 192 is 1.494 and 193 is 1.502.
    // 16384 is exactly 127.5 and rounds up to 128.
    EXPECT_EQ(runRow(ColorModeRGB16(), {0, 64, 65, 192, 193, 32640, 32768, 16384, 16449}, back),
              (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 254, 255, 128, 128}));
    const auto src16 = source(deep, ColorModeRGB16());
    // The source is already at 16 bits, so neither with a reference nor with null may a sample
    // change.
    EXPECT_EQ(run(boost::make_shared<ToDepth>("same", src16, src16)).samples, deep.samples);
    EXPECT_EQ(run(boost::make_shared<ToDepth>("up", src16, nullptr)).samples, deep.samples);
    // Between the two a filter runs on 16-bit samples.
    const auto inverted = boost::make_shared<Invert>("invert", up);
    EXPECT_EQ(run(boost::make_shared<ToDepth>("back", inverted, src8)).samples,
              run(boost::make_shared<Invert>("invert", src8)).samples);
}

Knob num(const char* name, double v) { return defaultKnob(name, -1e12, 1e12, 0, 0, v); }

// Takes dark before light, while the channel entry lists light before dark; swapping the two would
// invert the range.
LevelsParams levelsParams(double inDark, double inLight, double mid, double outDark, double outLight, double amount)
{
    return {"levels",
            {{0, num("inputlight", inLight), num("inputdark", inDark), num("midtone", mid),
              num("outputlight", outLight), num("outputdark", outDark)}},
            num("amount", amount)};
}

BlendParams blendOf(BlendMode mode, double strength)
{
    // Fields other than the name, mode and amount keep their defaults.
    BlendParams p{"blend", static_cast<std::int32_t>(mode)};
    p.amount = num("amount", strength);
    return p;
}

// A look's steps run on 16-bit samples, yet an 8-bit picture gets what the 8-bit
// formulas give, level for level: the worked examples (Levels 50..200 takes 125 to 128,
// where 127.5 rounds up; multiply is d(b t), screen 255 - d((255 - b)(255 - t))), and
// the same filters over every pair of levels, faded, curved and by whole pixels too.
TEST_F(ToDepthTest, AnEightBitPictureInALookGetsTheEightBitFormulas)
{
    PixelBuffer base(256, 256), top(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Wraps sums such as 3 * x + y back into 0..255.
            const auto at = [](int v) { return static_cast<std::uint32_t>(v % 256); };
            std::uint32_t* b = base.at(x, y);
            std::uint32_t* t = top.at(x, y);
            // In channel 0 the base is x and the top is y, so the 256 x 256 pixels hold each pair
            // of levels once; channel 1 holds them with the roles swapped. Channel 2 mixes both
            // coordinates, which gives hue and luminosity, modes that look at the whole pixel,
            // varied colours to work on.
            b[0] = at(x), b[1] = at(y), b[2] = at(3 * x + y);
            t[0] = at(y), t[1] = at(x), t[2] = at(x + 5 * y);
        }
    const auto base8 = source(base, ColorModeRGB8());
    const auto top8 = source(top, ColorModeRGB8());
    using Make = std::function<PixelNodePtr(ConstPixelNodePtr, ConstPixelNodePtr)>;
    // Raises both inputs, applies the filter at 16 bits and lowers the result to the mode of
    // base8.
    const auto inLook = [&](const Make& make) {
        const auto up = [](ConstPixelNodePtr s) { return boost::make_shared<ToDepth>("up", s, nullptr); };
        return run(boost::make_shared<ToDepth>("back", make(up(base8), up(top8)), base8));
    };
    // The second input is ignored, so that one-input filters fit the same Make signature as the
    // blends. The parameters are captured by value because the returned lambda outlives this call.
    const auto levels = [](LevelsParams p) {
        return [p](ConstPixelNodePtr b, ConstPixelNodePtr) { return boost::make_shared<Levels>(p, b); };
    };
    const auto blend = [](BlendMode mode, double strength) {
        return [=](ConstPixelNodePtr b, ConstPixelNodePtr t) {
            return boost::make_shared<Blend>(blendOf(mode, strength), b, t, nullptr);
        };
    };
    CurvesParams curved{"curves"};
    // The shared curve and the red one bend while green and blue stay straight, so the channels
    // take different paths.
    curved.rgb = Knob("curve", "", PointListVal({{0, 10}, {64, 90}, {190, 170}, {255, 250}}));
    curved.red = Knob("curve", "", PointListVal({{0, 0}, {100, 140}, {255, 255}}));
    curved.green = curved.blue = Knob("curve", "", PointListVal({{0, 0}, {255, 255}}));
    curved.amount = num("amount", 0.8);
    struct Case {
        std::string what;
        Make make;
    };
    const Case cases[] = {
        {"levels 50..200", levels(levelsParams(50, 200, 1, 0, 255, 1))},
        {"levels with a midtone, outputs and amount", levels(levelsParams(20, 240, 1.7, 15, 230, 0.6))},
        {"curves", [&](ConstPixelNodePtr b, ConstPixelNodePtr) { return boost::make_shared<Curves>(curved, b); }},
        {"multiply", blend(BlendMode::MULTIPLY, 1)},
        {"screen", blend(BlendMode::SCREEN, 1)},
        {"multiply at 0.7", blend(BlendMode::MULTIPLY, 0.7)},
        {"overlay", blend(BlendMode::OVERLAY, 1)},
        {"soft light at 0.4", blend(BlendMode::SOFT_LIGHT, 0.4)},
        {"colour dodge", blend(BlendMode::COLOR_DODGE, 1)},
        {"hue", blend(BlendMode::HUE, 1)},
        {"luminosity at 0.5", blend(BlendMode::LUMINOSITY, 0.5)},
    };
    // EXPECT and not ASSERT, so that one failing filter does not hide the others.
    for (const Case& c : cases)
        EXPECT_EQ(inLook(c.make).samples, run(c.make(base8, top8)).samples) << c.what;

    const PixelBuffer stretched = inLook(levels(levelsParams(50, 200, 1, 0, 255, 1)));
    // Row 0 holds level x in channel 0, so the column is the input level: 125 gives 75 * 255 / 150
    // = 127.5, rounded to 128, while 49 and 201 lie just outside the input range and clamp to its
    // ends.
    EXPECT_EQ(stretched.at(125, 0)[0], 128u);
    EXPECT_EQ(stretched.at(49, 0)[0], 0u);
    EXPECT_EQ(stretched.at(201, 0)[0], 255u);
    const PixelBuffer multiplied = inLook(blend(BlendMode::MULTIPLY, 1));
    const PixelBuffer screened = inLook(blend(BlendMode::SCREEN, 1));
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const auto b = static_cast<std::int32_t>(base.at(x, y)[0]);
            const auto t = static_cast<std::int32_t>(top.at(x, y)[0]);
            // For b = t = 128, multiply gives 16384 / 255, which is 64, and screen gives 255 - 127
            // * 127 / 255, which is 192.
            ASSERT_EQ(multiplied.at(x, y)[0], std::uint32_t(div255(b * t))) << b << " x " << t;
            ASSERT_EQ(screened.at(x, y)[0], std::uint32_t(255 - div255((255 - b) * (255 - t)))) << b << " x " << t;
        }
}

} // namespace
} // namespace hm

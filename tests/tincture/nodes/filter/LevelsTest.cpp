#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/LUTContext.h"
#include "tincture/nodes/filter/Levels.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace hm {
namespace {

Knob num(const char* name, double v) { return defaultKnob(name, -1e12, 1e12, 0, 0, v); }

LevelsChannelDef channel(int mode, double inDark, double inLight, double mid = 1, double outDark = 0,
                         double outLight = 255)
{
    return {mode,
            num("inputlight", inLight),
            num("inputdark", inDark),
            num("midtone", mid),
            num("outputlight", outLight),
            num("outputdark", outDark)};
}

class LevelsTest : public test::PixelFilterTest {
protected:
    template <class Px>
    LUTContext<Px> tables(std::vector<LevelsChannelDef> channels, double amount = 1)
    {
        auto levels = boost::make_shared<Levels>(LevelsParams{"levels", std::move(channels), num("amount", amount)},
                                                 source(test::PixelBuffer(2, 2), Px::colorMode()));
        return *lutContext<Px>(*preflighted(levels), *levels);
    }

    // The table one definition builds over the identity.
    template <class Px>
    static std::vector<std::int32_t> built(const LevelsChannelDef& def)
    {
        auto t = LUTContext<Px>::identity();
        Levels::buildTable<Px>(def, t);
        return {t.begin(), t.end()};
    }
};

TEST_F(LevelsTest, FullRangeIsTheIdentity)
{
    const auto t8 = tables<RGB8>({channel(0, 0, 255)});
    const auto t16 = tables<RGB16>({channel(0, 0, 255)});
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t8.tables[k], LUTContext<RGB8>::identity()) << k;
        EXPECT_EQ(t16.tables[k], LUTContext<RGB16>::identity()) << k;
    }
}

TEST_F(LevelsTest, InputRangeStretchesToTheOutputRange)
{
    const std::vector<std::int32_t> t = built<RGB8>(channel(0, 50, 200));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(t[i], 0) << i;
    for (int i = 201; i < 256; ++i)
        EXPECT_EQ(t[i], 255) << i;
    EXPECT_EQ(t[50], 0);
    EXPECT_EQ(t[125], 128);  // 75 / 150 * 255 = 127.5 rounds up
    EXPECT_EQ(t[200], 255);
    // Midtone 2: the square root of the ramp, so mid-tones brighten.
    const std::vector<std::int32_t> bright = built<RGB8>(channel(0, 50, 200, 2));
    EXPECT_EQ(bright[125], 180);  // sqrt(0.5) * 255 = 180.3
    EXPECT_EQ(bright[80], 114);   // sqrt(0.2) * 255 = 114.04
    // RGB16: the 8-bit levels carried over; output 0 .. 32768.
    const std::vector<std::int32_t> wide = built<RGB16>(channel(0, 50, 200));
    EXPECT_EQ(wide[level8To16(50) - 1], 0);
    EXPECT_EQ(wide[level8To16(200) + 1], 32768);
    EXPECT_EQ(wide[32768], 32768);
}

TEST_F(LevelsTest, EmptyAndInvertedInputRanges)
{
    // One level: below it the dark output, at and above it the light output.
    const std::vector<std::int32_t> step = built<RGB8>(channel(0, 100, 100, 1, 20, 230));
    EXPECT_EQ(step[99], 20);
    EXPECT_EQ(step[100], 230);
    EXPECT_EQ(step[101], 230);
    // Dark above light: no ramp; up to the light level the dark output, then the light.
    const std::vector<std::int32_t> inverted = built<RGB8>(channel(0, 200, 100, 1, 20, 230));
    EXPECT_EQ(inverted[100], 20);
    EXPECT_EQ(inverted[101], 230);
    EXPECT_EQ(inverted[255], 230);
}

TEST_F(LevelsTest, LevelsFromFilesStayInTheTable)
{
    // Input levels beyond the samples are clamped into them; outputs clamp when stored;
    // a midtone of 0 or NaN still gives defined entries.
    for (const LevelsChannelDef& def : {channel(0, -1e9, 1e11, 1, -5e9, 9e9), channel(0, -50, 500, 0, 0, 255),
                                        channel(0, 300, -20, NAN, 10, 20), channel(0, 10, 240, -3, 255, 0)}) {
        for (std::int32_t v : built<RGB8>(def))
            ASSERT_TRUE(v >= 0 && v <= 255) << v;
        for (std::int32_t v : built<RGB16>(def))
            ASSERT_TRUE(v >= 0 && v <= 32768) << v;
    }
    // Dark -50 clamped to 0: the ramp starts at entry 0 with the dark output.
    const std::vector<std::int32_t> t = built<RGB8>(channel(0, -50, 255, 1, 40, 255));
    EXPECT_EQ(t[0], 40);
    EXPECT_EQ(t[255], 255);
}

TEST_F(LevelsTest, ChannelDefinitionsPickTheirTables)
{
    // A red definition changes only the red table; a master one reaches every channel
    // through the finishing step; a later definition of a mode replaces an earlier one;
    // an unknown mode is skipped.
    const auto red = tables<RGB8>({channel(1, 0, 127), channel(7, 100, 100)});
    EXPECT_EQ(red.tables[1][127], 255);
    EXPECT_EQ(red.tables[2], LUTContext<RGB8>::identity());
    EXPECT_EQ(red.tables[3], LUTContext<RGB8>::identity());
    const auto master = tables<RGB8>({channel(0, 0, 10), channel(0, 0, 127), channel(2, 0, 255, 1, 255, 0)});
    EXPECT_EQ(master.tables[1][127], 255);
    EXPECT_EQ(master.tables[3][127], 255);
    EXPECT_EQ(master.tables[2][0], 255);    // green inverted, then brightened
    EXPECT_EQ(master.tables[2][255], 0);
    const auto half = tables<RGB8>({channel(0, 0, 127)}, 0.5);
    EXPECT_EQ(half.tables[1][100], 151);  // 100 + (201 - 100) / 2 = 150.5 rounds up
}

TEST_F(LevelsTest, Description)
{
    auto src = source(test::PixelBuffer(2, 2), ColorModeRGB8());
    const LevelsParams p{"lv", {channel(2, 1, 2, 3, 4, 5), channel(0, 6, 7, 8, 9, 10)}, num("amount", 1)};
    std::ostringstream expected, got;
    expected << "Levels(\"lv\", amount=";
    printKnob(expected, p.amount);
    for (const LevelsChannelDef* d : {&p.channels[1], &p.channels[0]}) {
        expected << ", " << d->mode << ":";
        printKnob(expected, d->inputdark);
        expected << ",";
        printKnob(expected, d->inputlight);
        expected << "/";
        printKnob(expected, d->outputdark);
        expected << ",";
        printKnob(expected, d->outputlight);
        expected << "/";
        printKnob(expected, d->midtone);
    }
    expected << ", src=";
    src->print(expected);
    Levels(p, src).print(got);
    EXPECT_EQ(got.str(), expected.str() + ")");
}

} // namespace
} // namespace hm

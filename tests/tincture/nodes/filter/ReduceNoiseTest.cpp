/*
 * Checks the noise reduction filter from its edge weights up to whole graph runs. One small pixel
 * pattern is worked out by hand for both modes; larger random images compare 8-bit with 16-bit
 * results, and tiled runs with the kernel applied to the whole image at once.
 */
#include "tincture/nodes/filter/ReduceNoise.h"

#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>

namespace hm {
namespace {

using test::PixelBuffer;

// The wide bounds let tests pass amounts that the filter's context itself must clamp.
ReduceNoiseParams noise(double amount, int mode = 0)
{
    ReduceNoiseParams p;
    p.name = "rn";
    p.amount = defaultKnob("amount", -1e30, 1e30, 0, 0, amount);
    p.mode = mode;
    return p;
}

class ReduceNoiseTest : public test::PixelFilterTest {
protected:
    PixelBuffer reduce(const PixelBuffer& in, const ColorMode& cm, const ReduceNoiseParams& p)
    {
        return run(boost::make_shared<ReduceNoise>(p, source(in, cm)));
    }
};

TEST_F(ReduceNoiseTest, ConductancesAndClampedAmounts)
{
    // For a difference of 50, mode 0 lets 1/26 of it through and mode 1 only about 0.002, so mode
    // 1 holds edges much harder.
    EXPECT_FLOAT_EQ(ReduceNoiseContext::conductance(0, 50), 1.0f / 26);
    EXPECT_NEAR(ReduceNoiseContext::conductance(1, 50), std::exp(-6.25), 1e-6);
    // An amount too large is cut to the maximum, and the unknown mode 7 falls back to 0.
    const ReduceNoiseContext c(1e9, 7);
    EXPECT_EQ(c.amount, ReduceNoiseContext::kMaxAmount);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(ReduceNoiseContext(-4, 1).amount, 0);
    // 16-bit differences count in 8-bit levels.
    EXPECT_FLOAT_EQ(c.conductance16[0x8000], ReduceNoiseContext::conductance(0, 255));
}

TEST_F(ReduceNoiseTest, WorkedValues)
{
    std::mt19937 rng(31);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 30, 20, cm);
        EXPECT_EQ(reduce(in, cm, noise(0)).samples, in.samples);
        EXPECT_EQ(reduce(in, cm, noise(-3)).samples, in.samples);
        PixelBuffer flat(30, 20);
        // The remainder keeps the level in range: 1000 % 256 = 232 for 8 bits, while 16 bits keep
        // 1000. Equal neighbours have no differences to spread, so nothing may change.
        std::fill(flat.samples.begin(), flat.samples.end(), 1000u % (cm.maxValue + 1));
        EXPECT_EQ(reduce(flat, cm, noise(5)).samples, flat.samples);
    }
    // Pixel (1, 1) of 2 x 2: neighbours 150 above and to the left, none below or to the
    // right (they count as the centre, 100).  H = V = 50, so both fluxes weigh 1.
    PixelBuffer in(2, 2);
    in.at(1, 0)[0] = 150;
    in.at(0, 1)[0] = 150;
    in.at(1, 1)[0] = 100;
    // The two differences of 50 add 100 / 26 / 4 = 0.96, so 100.96 must be rounded to 101, not cut
    // to 100.
    EXPECT_EQ(reduce(in, ColorModeRGB8(), noise(1, 0)).at(1, 1)[0], 101u);  // + 100 / 26 / 4
    EXPECT_EQ(reduce(in, ColorModeRGB8(), noise(1, 1)).at(1, 1)[0], 100u);  // e^-6.25 keeps the edge
}

TEST_F(ReduceNoiseTest, SixteenBitsLookLikeEightBits)
{
    const auto [in8, in16] = sourcesAtBothDepths(32, 80, 60);
    for (const int mode : {0, 1}) {
        // Ten iterations, the knob's whole range.
        const PixelBuffer out8 = run(boost::make_shared<ReduceNoise>(noise(10, mode), in8));
        const PixelBuffer out16 = run(boost::make_shared<ReduceNoise>(noise(10, mode), in16));
        EXPECT_LE(worstReducedDifference(out8, out16), 2) << mode;
    }
}

TEST_F(ReduceNoiseTest, TiledRunsEqualTheWholeImageWithoutSeams)
{
    std::mt19937 rng(33);
    struct Case {
        int amount, mode;
        const ColorMode& cm;
    };
    // Each iteration carries a neighbour's influence one pixel further, so ten iterations need
    // source pixels up to ten away, across tile borders.
    for (const Case& k : {Case{1, 0, ColorModeRGB8()}, Case{7, 1, ColorModeRGB8()}, Case{10, 0, ColorModeRGB16()}}) {
        SCOPED_TRACE(k.amount);
        const PixelBuffer in = test::randomPixels(rng, 600, 530, k.cm);
        // Built from the same amount and mode as the node below, so the kernel and the graph run
        // use equal settings.
        const ReduceNoiseContext c(k.amount, k.mode);
        const PixelBuffer whole = wholeImage(in, k.cm, [&](const Image& src, const Tile& dst) {
            if (k.cm == ColorModeRGB8())
                ReduceNoise::diffuse<RGB8>(c, src, dst);
            else
                ReduceNoise::diffuse<RGB16>(c, src, dst);
        });
        // Each call of the lambda builds a new node and a new source, so runs share no node.
        expectEveryWorkerCountGives([&] { return boost::make_shared<ReduceNoise>(noise(k.amount, k.mode), source(in, k.cm)); },
                               whole, "noise reduction");
    }
}

TEST_F(ReduceNoiseTest, OtherColorModesFail)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    auto src = boost::make_shared<ImageNode>(Image::createAtOrigin(pixels, {10, 10}, mask));
    // An amount of 0 changes no pixels, yet it must still reject the color mode.
    for (double amount : {0.0, 2.0})
        EXPECT_NE(failureOf(boost::make_shared<ReduceNoise>(noise(amount), src)).find("ReduceNoise can't handle the color mode 5"),
                  std::string::npos) << amount;
}

TEST_F(ReduceNoiseTest, Description)
{
    std::ostringstream os;
    // Printing needs no source: a null one is written as (null).
    ReduceNoise(noise(1), nullptr).print(os);
    EXPECT_EQ(os.str(), "ReduceNoise(\"rn\", src=(null))");
}

} // namespace
} // namespace hm

/*
 * Tests the FindEdges filter, which turns flat areas to full white and darkens a pixel by the
 * strength of the edge around it. Small images check hand-worked values, and large random ones
 * compare the tiled graph run with one pass over the whole image.
 */
#include "tincture/nodes/filter/FindEdges.h"

#include "tincture/nodes/filter/PixelFilterTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>

namespace hm {
namespace {

using test::PixelBuffer;

class FindEdgesTest : public test::PixelFilterTest {
protected:
    // The last argument lets a test run the filter as a preview of a larger image.
    PixelBuffer edges(const PixelBuffer& in, const ColorMode& cm, test::GraphRun graphRun = {})
    {
        return test::pixelsOf(*graphRun(*pool, pixels, boost::make_shared<FindEdges>("fe", source(in, cm))));
    }
};

TEST_F(FindEdgesTest, WorkedValues)
{
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        PixelBuffer flat(20, 10);
        std::fill(flat.samples.begin(), flat.samples.end(), 55u);
        const PixelBuffer out = edges(flat, cm);
        EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(),
                                [&](std::uint32_t s) { return s == std::uint32_t(cm.maxValue); }));
    }
    // A vertical step 0 | 10 (8 columns each): Gx = (75 * -20 + 107 * -10) / 64 = -40.
    PixelBuffer step(16, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 8; x < 16; ++x)
            step.at(x, y)[0] = 10;
    EXPECT_EQ(edges(step, ColorModeRGB8()).at(7, 1)[0], 255u - 40);
    EXPECT_EQ(edges(step, ColorModeRGB8()).at(3, 1)[0], 255u);
    test::GraphRun preview;
    // The 16 x 4 image now stands for one twice as wide and high, and the edge strength halves
    // from 40 to 20.
    preview.fullSize = {32, 8};
    EXPECT_EQ(edges(step, ColorModeRGB8(), preview).at(7, 1)[0], 255u - 20);
    // The step is now 255 high and gives a gradient near 1024, so the result must stop at 0 and
    // not wrap around.
    for (int y = 0; y < 4; ++y)
        for (int x = 8; x < 16; ++x)
            step.at(x, y)[0] = 255;
    EXPECT_EQ(edges(step, ColorModeRGB8()).at(8, 1)[0], 0u);
    // One pixel wide: the left and right neighbours are the pixel itself.
    PixelBuffer column(1, 3);
    // The bright pixel lies two rows above the one read, out of reach of its neighbourhood, so
    // that one stays white.
    column.at(0, 0)[1] = 200;
    EXPECT_EQ(edges(column, ColorModeRGB8()).at(0, 2)[1], 255u);
}

TEST_F(FindEdgesTest, SixteenBitsLookLikeEightBits)
{
    const auto [in8, in16] = sourcesAtBothDepths(41, 80, 60);
    const PixelBuffer out8 = run(boost::make_shared<FindEdges>("fe", in8));
    const PixelBuffer out16 = run(boost::make_shared<FindEdges>("fe", in16));
    // The two depths round at different scales, so a small difference is accepted.
    EXPECT_LE(worstReducedDifference(out8, out16), 2);
}

TEST_F(FindEdgesTest, TiledRunsEqualTheWholeImageWithoutSeams)
{
    std::mt19937 rng(42);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 600, 530, cm);
        // The kernel is a template on the pixel type, so the colour mode known at run time picks
        // the instance. Since the filter reads neighbouring pixels, a tile lacking its
        // surroundings would differ from this pass along its border.
        const PixelBuffer whole = wholeImage(in, cm, [&](const Image& src, const Tile& dst) {
            if (cm == ColorModeRGB8())
                FindEdges::edges<RGB8>(1.0f, src, dst);
            else
                FindEdges::edges<RGB16>(1.0f, src, dst);
        });
        expectEveryWorkerCountGives([&] { return boost::make_shared<FindEdges>("fe", source(in, cm)); }, whole, "find edges");
    }
}

TEST_F(FindEdgesTest, Description)
{
    std::ostringstream os;
    FindEdges("fe", nullptr).print(os);
    EXPECT_EQ(os.str(), "FindEdges(\"fe\", src=(null))");
}

} // namespace
} // namespace hm

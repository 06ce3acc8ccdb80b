#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/Invert.h"
#include "tincture/nodes/filter/ToDepth.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <random>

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
    const auto up = boost::make_shared<ToDepth>("up", src8, nullptr);
    PixelBuffer deep = in;
    for (std::uint32_t& s : deep.samples)
        s = static_cast<std::uint32_t>(level8To16(static_cast<std::int32_t>(s)));
    EXPECT_EQ(run(up).samples, deep.samples);
    expectEveryWorkerCountGives(boost::make_shared<ToDepth>("back", up, src8), in, "8 to 16 and back");

    // 16 bits to 8 round to nearest; 16 to 16 copies.
    const auto back = [&](ConstPixelNodePtr s) { return boost::make_shared<ToDepth>("back", s, src8); };
    EXPECT_EQ(runRow(ColorModeRGB16(), {0, 64, 65, 192, 193, 32640, 32768, 16384, 16449}, back),
              (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 254, 255, 128, 128}));
    const auto src16 = source(deep, ColorModeRGB16());
    EXPECT_EQ(run(boost::make_shared<ToDepth>("same", src16, src16)).samples, deep.samples);
    EXPECT_EQ(run(boost::make_shared<ToDepth>("up", src16, nullptr)).samples, deep.samples);
    // Between the two a filter runs on 16-bit samples.
    const auto inverted = boost::make_shared<Invert>("invert", up);
    EXPECT_EQ(run(boost::make_shared<ToDepth>("back", inverted, src8)).samples,
              run(boost::make_shared<Invert>("invert", src8)).samples);
}

} // namespace
} // namespace hm

/*
 * Tests GradientMap, which replaces a pixel with the gradient's colour at a position chosen by its
 * red sample. Rows of samples go through the filter and are compared with the curves evaluated
 * directly at the expected position. A last test follows one node through printing, plumbing,
 * cloning and failing when an input is missing.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/CloneMap.h"
#include "tincture/nodes/filter/GradientMap.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace hm {
namespace {

// Red rises straight over the gradient, green is an S-shape, blue falls.
GradientMap::GradientDefPtr definition()
{
    auto def = boost::make_shared<GradientDef>();
    def->setGradient(0, Curve("0,0;4096,255", GradientDef::kXScale, GradientDef::kYScale));
    def->setGradient(1, Curve("0,0;2048,200;4096,60:150", GradientDef::kXScale, GradientDef::kYScale));
    def->setGradient(2, Curve("0,255;4096,0", GradientDef::kXScale, GradientDef::kYScale));
    return def;
}

class GradientMapTest : public test::PixelFilterTest {
protected:
    // The samples form one row, three to a pixel, so twelve of them make four pixels.
    std::vector<std::uint32_t> mapped(const ColorMode& cm, std::vector<std::uint32_t> samples)
    {
        const auto def = definition();
        return runRow(cm, std::move(samples), [&](ConstPixelNodePtr src) -> PixelNodePtr {
            return boost::make_shared<GradientMap>("map", src, def);
        });
    }
};

// The gradient's level at position p, rounded half away from zero.
std::uint32_t level(int channel, double p, double factor = 1)
{
    return static_cast<std::uint32_t>(std::round(definition()->evaluate(channel, p) * factor));
}

TEST_F(GradientMapTest, RedSelectsThePosition)
{
    // Level v lies at 16 v: 0 gives the start, 255 the colour at 4080 (not the end).
    const std::vector<std::uint32_t> out = mapped(ColorModeRGB8(), {0, 9, 9, 100, 0, 0, 100, 255, 255, 255, 1, 2});
    const std::vector<std::uint32_t> at100{level(0, 1600), level(1, 1600), level(2, 1600)};
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + 3), (std::vector<std::uint32_t>{0, 0, 255}));
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 3, out.begin() + 6), at100);
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 6, out.begin() + 9), at100);  // green, blue ignored
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 9, out.end()),
              (std::vector<std::uint32_t>{level(0, 4080), level(1, 4080), level(2, 4080)}));
    // The last pixel's red: 4080 / 4096 * 255 is 254.004, so even the brightest sample stays one
    // level below the end colour.
    EXPECT_EQ(out[9], 254u);
}

TEST_F(GradientMapTest, SixteenBitTablesCoverTheFullScale)
{
    const double factor = double(GradientDef::kTo16Bits);
    // 32768 lies at 4095.875: red 254.99 * 128.50197 rounds to 32767; blue 0 stays 0.
    // A sample beyond full scale takes the last entry.
    const std::vector<std::uint32_t> out = mapped(ColorModeRGB16(), {0, 0, 0, 32768, 0, 0, 65535, 0, 0});
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[2], 32768u);  // the start of the falling blue: level 255
    // The 32769 possible samples, 0 to 32768, share the 4096 units of the gradient, so one step is
    // 4096 / 32769.
    EXPECT_EQ(out[3], level(0, 32768 * (4096.0 / 32769), factor));
    EXPECT_EQ(out[5], level(2, 32768 * (4096.0 / 32769), factor));
    // Without a limit on the index, 65535 would read past the end of the table; it must give the
    // same colour as 32768.
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 6, out.end()),
              std::vector<std::uint32_t>(out.begin() + 3, out.begin() + 6));
}

TEST_F(GradientMapTest, ClonesShareTheDefinitionAndPlumbReplacesIt)
{
    auto src = source(test::PixelBuffer(2, 2), ColorModeRGB8());
    // A node may be made without inputs and can still be printed; the lack shows up as a failure
    // when it is used. With both inputs missing, the message names the source.
    auto map = boost::make_shared<GradientMap>("map", nullptr, nullptr);
    std::ostringstream unplumbed;
    map->print(unplumbed);
    EXPECT_EQ(unplumbed.str(), "GradientMap(\"map\", src=(null))");
    EXPECT_NE(failureOf(map).find("source 1 of GradientMap \"map\" is missing"), std::string::npos) << failureOf(map);

    const auto def = definition();
    map->plumb(src, def);
    EXPECT_EQ(map->source(0), src);
    CloneMap clones;
    const auto clone = boost::dynamic_pointer_cast<GradientMap>(map->doClone(clones));
    ASSERT_TRUE(clone);
    // Compares pointers: the clone holds the very same definition object, whereas its source,
    // checked below, is a different node.
    EXPECT_EQ(clone->definition(), def);
    EXPECT_EQ(clone->id(), "map");
    EXPECT_NE(clone->source(0), src);
    std::ostringstream expected, got;
    expected << "GradientMap(\"map\", src=";
    clone->source(0)->print(expected);
    clone->print(got);
    EXPECT_EQ(got.str(), expected.str() + ")");

    // Plumbing replaces both inputs at once, so a null definition removes the earlier one and the
    // failure now names it.
    map->plumb(src, nullptr);
    EXPECT_NE(failureOf(map).find("gradientDef"), std::string::npos) << failureOf(map);
}

} // namespace
} // namespace hm

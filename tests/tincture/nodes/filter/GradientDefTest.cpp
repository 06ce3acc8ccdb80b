/*
 * Tests GradientDef, a named set of three curves addressed by channel number, covering its empty
 * state, replacing one channel, and its printed form.
 */
#include "tincture/nodes/filter/GradientDef.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace hm {
namespace {

std::string printed(const GradientDef& def)
{
    std::ostringstream os;
    os << def;
    return os.str();
}

TEST(GradientDefTest, StartsWithThreeEmptyCurves)
{
    const GradientDef def;
    EXPECT_EQ(def.name, "");
    for (const Curve& c : def.curves) {
        EXPECT_TRUE(c.getKnots().empty());
        EXPECT_EQ(c.getSmoothness(), 0);
        EXPECT_EQ(c.getXScale(), 4096);
        EXPECT_EQ(c.getYScale(), 255);
    }
    EXPECT_EQ(def.evaluate(2, 1000), 0);
    // Empty curves print as nothing, which leaves just the separators.
    EXPECT_EQ(printed(def), "( /  / )");
}

TEST(GradientDefTest, SetGradientReplacesOneChannel)
{
    GradientDef def;
    def.name = "warm";
    def.setGradient(1, Curve("0,0;4096,255", GradientDef::kXScale, GradientDef::kYScale));
    EXPECT_EQ(def.name, "warm");
    // Channels 0 and 2 still have no knots and so give 0.
    EXPECT_EQ(def.evaluate(0, 4096), 0);
    EXPECT_EQ(def.evaluate(1, 1024), 63.75);
    EXPECT_EQ(def.evaluate(1, 4096), 255);
    EXPECT_EQ(def.evaluate(2, 4096), 0);
    EXPECT_EQ(printed(def), "( / 0,0;4096,255 / )");
    // The curve itself is valid, so the exceptions below come from the channel number.
    const Curve c("0,0;1,1", 1, 1);
    EXPECT_THROW(def.setGradient(3, c), std::out_of_range);
    EXPECT_THROW(def.setGradient(-1, c), std::out_of_range);
    EXPECT_THROW(def.evaluate(3, 0), std::out_of_range);
}

} // namespace
} // namespace hm

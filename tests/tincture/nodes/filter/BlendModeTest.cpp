/*
 * Checks the names blendModeName gives for chosen mode numbers: 21 still has a name, while 22 and
 * -1 lie outside and give "unknown".
 */
#include "tincture/nodes/filter/BlendMode.h"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

TEST(BlendModeTest, Names)
{
    const std::pair<int, std::string> cases[] = {
        {0, "NORMAL"},   {9, "LIGHTNESS"}, {13, "MULTIPLY"}, {19, "SUBTRACT"},
        {20, "HMDIFFERENCE"}, {21, "VIVID_LIGHT"}, {22, "unknown"}, {-1, "unknown"},
    };
    for (const auto& [mode, name] : cases)
        EXPECT_EQ(blendModeName(mode), name) << mode;
}

} // namespace
} // namespace hm

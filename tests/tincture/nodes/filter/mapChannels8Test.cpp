#include "tincture/nodes/filter/mapChannels8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace hm {
namespace {

// Every width up to past three 64-pixel blocks, in place and into another row: each
// sample through its own channel's table, no byte outside the row written.
TEST(MapChannels8Test, EachSampleGoesThroughItsChannelsTable)
{
    std::mt19937 rng(3);
    std::array<std::array<std::uint8_t, 256>, 3> tables;
    for (auto& t : tables)
        for (std::uint8_t& e : t)
            e = static_cast<std::uint8_t>(rng());
    const ChannelTables8 t{tables[0].data(), tables[1].data(), tables[2].data()};
    constexpr int kGuard = 64;
    for (int width = 0; width <= 200; ++width) {
        std::vector<std::uint8_t> src(3 * width + 2 * kGuard);
        for (std::uint8_t& s : src)
            s = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> expected = src;
        for (int i = 0; i < 3 * width; ++i)
            expected[kGuard + i] = tables[i % 3][src[kGuard + i]];
        std::vector<std::uint8_t> dst(src.size(), 7), expectedDst(src.size(), 7);
        std::copy(expected.begin() + kGuard, expected.end() - kGuard, expectedDst.begin() + kGuard);
        mapChannels8(t, src.data() + kGuard, dst.data() + kGuard, width);
        EXPECT_EQ(dst, expectedDst) << width;
        mapChannels8(t, src.data() + kGuard, src.data() + kGuard, width);
        EXPECT_EQ(src, expected) << width << " in place";
    }
}

} // namespace
} // namespace hm

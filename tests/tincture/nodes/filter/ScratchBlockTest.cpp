/*
 * Checks how ScratchBlock gives a thread its released memory again, by comparing the addresses
 * from as<> and the count from cachedBytes. Scopes matter: the inner braces decide when a block is
 * released. Blocks left by earlier tests could disturb the results, so the mapped test empties the
 * cache first and the replacement test runs on a new thread.
 */
#include "tincture/nodes/filter/ScratchBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace hm {
namespace {

TEST(ScratchBlockTest, ReleasedBlockIsReusedByItsThreadAndNestedBlocksAreDistinct)
{
    const std::uint8_t* outer = nullptr;
    const std::uint8_t* inner = nullptr;
    {
        const ScratchBlock a(1000);
        const ScratchBlock nested(1000);  // as a tile run inside another's join
        outer = a.as<std::uint8_t>();
        inner = nested.as<std::uint8_t>();
        EXPECT_NE(inner, outer);
    }
    {
        const ScratchBlock one(900);
        const ScratchBlock two(1000);
        // Either address will do for either block, as the order of reuse is not part of the
        // contract.
        const auto reused = [&](const ScratchBlock& s) {
            return s.as<std::uint8_t>() == outer || s.as<std::uint8_t>() == inner;
        };
        EXPECT_TRUE(reused(one));
        EXPECT_TRUE(reused(two));
    }
    const std::uint8_t* other = nullptr;
    std::thread([&] {
        const ScratchBlock b(1000);
        other = b.as<std::uint8_t>();
        b.as<std::uint8_t>()[999] = 1;  // the whole size is writable
    }).join();
    EXPECT_NE(other, nullptr);
}

TEST(ScratchBlockTest, BlockGrowsBeyondWhatIsCached)
{
    { const ScratchBlock small(64); }
    // Handing out the cached 64-byte block here would make the write to the last byte overrun it.
    const ScratchBlock large(std::size_t(1) << 20);
    large.as<std::uint8_t>()[(std::size_t(1) << 20) - 1] = 7;
    EXPECT_EQ(large.as<std::uint8_t>()[(std::size_t(1) << 20) - 1], 7);
}

TEST(ScratchBlockTest, MappedBlockIsWritableAndReused)
{
    ScratchBlock::releaseThreadCache();
    const std::size_t bytes = ScratchBlock::kMappedBlock + 100;
    const std::uint8_t* first = nullptr;
    {
        const ScratchBlock a(bytes);
        a.as<std::uint8_t>()[bytes - 1] = 7;
        first = a.as<std::uint8_t>();
    }
    // This asks for kMappedBlock - 100 bytes, just under the threshold, and must still get the
    // cached mapped block.
    const ScratchBlock b(bytes - 200);
    EXPECT_EQ(b.as<std::uint8_t>(), first);
    b.as<std::uint8_t>()[bytes - 201] = 1;
}

// A worker whose tiles grow keeps one block, the latest, not one for each size.
TEST(ScratchBlockTest, ALargerBlockReplacesTheSmallerCachedOnes)
{
    std::size_t cached = 0;
    std::thread([&] {
        const std::size_t before = ScratchBlock::cachedBytes();
        // Each block is released before the next is made. Keeping all three would leave 6000 bytes
        // cached; the upper limit of 4000 allows for some rounding.
        for (std::size_t n : {1000, 2000, 3000})
            const ScratchBlock b(n);
        cached = ScratchBlock::cachedBytes() - before;
    }).join();
    EXPECT_GE(cached, 3000u);
    EXPECT_LT(cached, 4000u);
}

} // namespace
} // namespace hm

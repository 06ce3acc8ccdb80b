/*
 * Checks the bookkeeping that decides when a tile may start: which source tiles it still needs,
 * which tiles wait for it, and which tile is running. Sources are registered by node and index,
 * arrivals lower the needed count, and the last arrival reports that the tile can go. Other tests
 * break that order on purpose and look for the failed condition in the message. The graph test
 * covers the map from tile ids to these records, including its text form and how records are
 * combined.
 */
#include "MessageOf.h"
#include "tincture/BackedTile.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/nodes/TileDependencies.h"
#include "tincture/nodes/TileDependencyGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace hm {
namespace {

using test::messageOf;

// The returned TilePtr takes over the new tile. The tile's pixel block comes from the pool, so
// each test declares the pool before its tiles.
TilePtr tileFor(PixelPool& pool, TileId id) { return new BackedTile(pool, id, {0, 0, 4, 4}, ColorModeRGB8()); }

// The list {0, 1, 1, 0, 3} holds three distinct tiles of node 2. The second record brings 3 again
// and 4 as new, which makes four.
TEST(TileDependenciesTest, RepeatedSourcesAreAddedAndCountedOnce)
{
    TileDependencies d;
    d.addSources(2, {0, 1, 1, 0, 3});
    EXPECT_EQ(d.sources().size(), 3u);
    EXPECT_EQ(d.neededCount(), 3);
    TileDependencies other;
    other.addSources(2, {3, 4});
    d.addSourcesFrom(other);
    EXPECT_EQ(d.sources().size(), 4u);
    EXPECT_EQ(d.neededCount(), 4);
    d.addWaiter(TileId(5, 0));
    d.addWaiter(TileId(5, 0));
    EXPECT_EQ(d.waiters().size(), 1u);
}

TEST(TileDependenciesTest, ExactlyOneOfConcurrentLastArrivalsStartsTheTile)
{
    MallocBufferAllocator pool;
    // The outcome of a race depends on timing, so it is tried many times with fresh records.
    // sourceReady adds 1 for the arrival that completes the set and 0 for the other; the joins
    // make the sum final before it is read.
    for (int round = 0; round < 200; ++round) {
        TileDependencies d;
        d.addSources(1, {0, 1});
        const TilePtr a = tileFor(pool, TileId(1, 0));
        const TilePtr b = tileFor(pool, TileId(1, 1));
        std::atomic<int> winners{0};
        std::thread ta([&] { winners += d.sourceReady(a); });
        std::thread tb([&] { winners += d.sourceReady(b); });
        ta.join();
        tb.join();
        ASSERT_EQ(winners.load(), 1);
        EXPECT_TRUE(d.isReady());
        EXPECT_EQ(d.sources().sourceTilesForNode(1).size(), 2u);
    }
}

TEST(TileDependenciesTest, BrokenHandOversThrow)
{
    MallocBufferAllocator pool;
    TileDependencies d;
    d.addSources(1, {0, 1});
    EXPECT_NE(messageOf([&] { d.sourceReady(tileFor(pool, TileId(1, 7))); }).find("no tile in sources"),
              std::string::npos);
    // Both sources are still needed here, because the refused tile 1'7 did not count as an
    // arrival.
    EXPECT_NE(messageOf([&] { d.releaseSources(); }).find("needed.get() == 0"), std::string::npos);
    d.sourceReady(tileFor(pool, TileId(1, 0)));
    EXPECT_NE(messageOf([&] { d.sourceReady(tileFor(pool, TileId(1, 0))); }).find("!r.ready"), std::string::npos);

    TileDependencies own;
    own.setRunning(tileFor(pool, TileId(3, 2)));
    // A completion under the wrong id must leave the running tile in place: the next call still
    // gets it back, and only then is the record empty.
    EXPECT_NE(messageOf([&] { own.complete(TileId(3, 1)); }).find("running_->tileId == tileId"), std::string::npos);
    EXPECT_EQ(own.complete(TileId(3, 2))->tileId, TileId(3, 2));
    EXPECT_FALSE(own.running());
}

TEST(TileDependenciesTest, SourceTileOfANodeWithTwoReadyEntriesFails)
{
    MallocBufferAllocator pool;
    TileDependencies d;
    d.addSources(1, {0, 1});
    d.addSources(2, {0});
    d.sourceReady(tileFor(pool, TileId(1, 0)));
    d.sourceReady(tileFor(pool, TileId(1, 1)));
    // Node 2 has one entry whose tile has not arrived, which gives null. Node 1 has two filled
    // entries, so asking for its single tile is ambiguous and throws.
    EXPECT_EQ(d.sources().sourceTile(2), TilePtr());
    EXPECT_NE(messageOf([&] { d.sources().sourceTile(1); }).find("!t"), std::string::npos);
    d.sources().releaseSourcesForNode(1);
    // Releasing empties the slots but keeps both entries. The count stays at 1 for the tile of
    // node 2.
    EXPECT_EQ(d.sources().sourceTilesForNode(1), (std::vector<TilePtr>{TilePtr(), TilePtr()}));
    EXPECT_EQ(d.neededCount(), 1);
}

TEST(TileDependencyGraphTest, FormatsRecordsAndListsTheReadyOnes)
{
    TileDependencyGraph g;
    g[TileId(3, 0)].addSources(2, {0, 1});
    g[TileId(3, 0)].addWaiter(TileId(4, 0));
    g[TileId(2, 0)];
    std::ostringstream one;
    TileDependencyGraph single;
    // A graph with a single record gives text that does not depend on the order of records.
    single.insert(TileId(3, 0), g.at(TileId(3, 0)));
    single.formatTileDependencyGraph(one);
    EXPECT_EQ(one.str(), "[3'0] { sources {[2'0] [2'1]} waiters {[4'0]} }");
    std::ostringstream empty;
    TileDependencyGraph lone;
    lone[TileId(2, 0)];
    lone.formatTileDependencyGraph(empty);
    EXPECT_EQ(empty.str(), "[2'0] { sources {} waiters {} }");
    // Only 2'0 has a record without sources; 3'0 waits for two tiles.
    EXPECT_EQ(g.initiallyReady(), std::vector<TileId>{TileId(2, 0)});

    // insert keeps a present record; merge adds sources to it.
    TileDependencies other;
    other.addSources(7, {0});
    g.insert(TileId(2, 0), other);
    EXPECT_TRUE(g.at(TileId(2, 0)).isReady());
    TileDependencyGraph more;
    more.insert(TileId(2, 0), other);
    g.merge(more);
    // The insert into g was ignored because 2'0 was present, so this one source comes from the
    // merge.
    EXPECT_EQ(g.at(TileId(2, 0)).neededCount(), 1);
    EXPECT_THROW(g.at(TileId(9, 9)), std::out_of_range);
}

} // namespace
} // namespace hm

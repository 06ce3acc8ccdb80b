/*
 * Pins down the integer geometry that tiling rests on: rectangles with exclusive upper edges, a
 * grid anchored at coordinate 0, and tile numbers that run row by row over the cells the bounds
 * touch. Examples with worked results cover counting, aligning and looking up tiles, and a
 * partition test ties these functions together over many sizes. The remaining tests fix the
 * packing of node and index into 32 bits, the color mode table and the text forms.
 */
#include "tincture/ColorMode.h"
#include "tincture/Rect.h"
#include "tincture/TileGrid.h"
#include "tincture/TileId.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <unordered_set>

namespace hm {
namespace {

const Point T256{256, 256};

// Each edge of the other rectangle is clamped into this one. For x, 20 and 30 against 0 to 10 both
// become 10, so rectangles that do not meet give an empty result that still lies within this one.
TEST(RectTest, IntersectClampsIntoThisRectangle)
{
    struct Case {
        Rect a, b, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {20, 5, 30, 8}, {10, 5, 10, 8}},  // beside: zero width on the edge, not inverted
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {-5, -5, 50, 50}, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {-9, -9, -3, -3}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersect(c.b), c.expected) << c.a << " & " << c.b;
        EXPECT_TRUE(c.a.intersect(c.b).within(c.a));
    }
    EXPECT_TRUE((Rect{1, 1, 2, 2}).within({0, 0, 2, 2}));
    EXPECT_FALSE((Rect{1, 1, 3, 2}).within({0, 0, 2, 2}));
    // Spans beyond 32 bits are measured, not wrapped.
    EXPECT_EQ((Rect{-2'000'000'000, 0, 2'000'000'000, 1}).width(), 4'000'000'000LL);
}

// Upper edges are exclusive, so the last valid column is 29 and the last row 39. Wrapped to 32
// bits, -3,000,000,000 would turn into 1,294,967,296 and clamp to row 39 instead of 20.
TEST(RectTest, ClampRepeatsTheEdgeRowsAndColumns)
{
    const Rect r{10, 20, 30, 40};
    EXPECT_EQ(r.clampX(5), 10);
    EXPECT_EQ(r.clampX(33), 29);
    EXPECT_EQ(r.clampX(17), 17);
    EXPECT_EQ(r.clampY(-3'000'000'000LL), 20);  // far-off offsets do not wrap
    EXPECT_EQ(r.clampY(40), 39);
}

// Cells are counted per axis, rounded up, and multiplied: 4000 pixels need 16 columns of 256 and
// 3000 need 12 rows. Bounds from -10 to 10 need two per axis although they are only 20 wide,
// because a grid line runs through 0.
TEST(TileGridTest, TileCountOverOddSizes)
{
    struct Case {
        Rect bounds;
        Point tile;
        int count;
    } cases[] = {
        {{0, 0, 0, 0}, T256, 0},          {{0, 0, 1, 1}, T256, 1},
        {{0, 0, 255, 255}, T256, 1},      {{0, 0, 256, 256}, T256, 1},
        {{0, 0, 257, 257}, T256, 4},      {{0, 0, 512, 256}, T256, 2},
        {{0, 0, 513, 256}, T256, 3},      {{0, 0, 4000, 3000}, T256, 16 * 12},
        {{0, 0, 4000, 3000}, {512, 768}, 8 * 4},
        {{0, 0, 300, 200}, {256 * 9999, 256 * 9999}, 1},  // one tile over everything
        {{0, 0, 60000, 60000}, {256 * 9999, 256 * 9999}, 1},
        {{5, 5, 5, 9}, T256, 0},          // no pixels, no tiles
        {{-10, -10, 10, 10}, T256, 4},    // touches four cells around the origin
    };
    for (const Case& c : cases)
        EXPECT_EQ(tileCount(c.bounds, c.tile), c.count) << c.bounds << " tiles " << c.tile;
}

TEST(TileGridTest, AlignAndTileRectExamples)
{
    EXPECT_EQ(alignToTiles({300, 10, 600, 20}, T256), (Rect{256, 0, 768, 256}));
    EXPECT_EQ(alignToTiles({-10, -300, 1, 1}, T256), (Rect{-256, -512, 256, 256}));  // outward on negatives too
    EXPECT_EQ(tileRect({0, 0, 300, 200}, T256, 1), (Rect{256, 0, 300, 200}));
    // 1000 x 600 in tiles of 512 makes two columns and two rows, so index 3 is the second column
    // of the second row, clipped to the bounds.
    EXPECT_EQ(tileRect({0, 0, 1000, 600}, {512, 512}, 3), (Rect{512, 512, 1000, 600}));
    // The 300 x 200 area has two tiles, so index 2 is the first one past the end.
    EXPECT_THROW(tileRect({0, 0, 300, 200}, T256, 2), std::logic_error);
    EXPECT_THROW(tileRect({0, 0, 300, 200}, T256, -1), std::logic_error);
}

// 1000 x 600 makes 4 columns and 3 rows. The query from 255 to 257 straddles the first grid line
// on both axes and gets 0, 1 and 4, 5. The one at (900,520) falls in column 3 of row 2, so 2 * 4 +
// 3 = 11. Results are in ascending order, and an empty query gives an empty list.
TEST(TileGridTest, TiledBoundsForClampsTheQuery)
{
    struct Case {
        Rect bounds, query;
        std::vector<int> tiles;
    } cases[] = {
        {{0, 0, 1000, 600}, {300, 10, 600, 20}, {1, 2}},
        {{0, 0, 1000, 600}, {0, 0, 1000, 600}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{0, 0, 1000, 600}, {255, 255, 257, 257}, {0, 1, 4, 5}},
        {{0, 0, 1000, 600}, {900, 520, 5000, 5000}, {11}},  // beyond the bounds: no phantom tiles
        {{0, 0, 1000, 600}, {2000, 0, 3000, 10}, {}},
        {{0, 0, 0, 0}, {0, 0, 1, 1}, {}},                     // an empty image has no tile to wait for
        {{0, 0, 1000, 600}, {10, 10, 10, 20}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tiledBoundsFor(c.bounds, T256, c.query), c.tiles) << c.bounds << " query " << c.query;
}

// Every tile lies in the bounds, the tiles cover the bounds exactly once, and each tile
// maps back to its own index.
TEST(TileGridTest, TilesPartitionTheBounds)
{
    // The last two do not start at the origin: their first tiles are cut on the left, and the
    // negative one also crosses grid lines at and below 0.
    const Rect boundsCases[] = {{0, 0, 1, 1},      {0, 0, 255, 257}, {0, 0, 256, 256}, {0, 0, 257, 1},
                                {0, 0, 3001, 2049}, {100, 0, 700, 300}, {-300, -1, 300, 600}};
    const Point tileCases[] = {T256, {512, 256}, {768, 1024}, {256 * 9999, 256 * 9999}};
    for (const Rect& b : boundsCases)
        for (Point ts : tileCases) {
            SCOPED_TRACE(formatRect(b) + " tiles " + formatPoint(ts));
            const int n = tileCount(b, ts);
            std::int64_t area = 0;
            for (int i = 0; i < n; ++i) {
                Rect r = tileRect(b, ts, i);
                ASSERT_TRUE(r.within(b)) << i << ": " << r;
                ASSERT_FALSE(r.empty()) << i << ": " << r;
                area += r.width() * r.height();
                // Equal total area alone could hide an overlap made up for by a gap. That each
                // rectangle maps back to its own index and no other rules out the overlap.
                ASSERT_EQ(tiledBoundsFor(b, ts, r), std::vector<int>{i}) << r;
            }
            EXPECT_EQ(area, b.width() * b.height());
        }
}

TEST(TileGridTest, GridsTooLargeToNumberAreRefused)
{
    // 2^21 x 2^21 pixels in 256 x 256 tiles: 2^26 tiles, beyond the 20 index bits.
    EXPECT_THROW(tileCount({0, 0, 1 << 21, 1 << 21}, T256), std::length_error);
    // The largest grid that can be numbered: 1024 tiles per side give 2^20 tiles, whose indices 0
    // to 2^20 - 1 just fill the 20 bits.
    EXPECT_EQ(tileCount({0, 0, 1 << 18, 1 << 18}, T256), 1 << 20);
    // Rounding the right edge up to a tile edge would give 2147483648, one more than a 32-bit int
    // holds.
    EXPECT_THROW(alignToTiles({0, 0, 2147483647, 1}, T256), std::length_error);
    EXPECT_THROW(tileCount({0, 0, 1, 1}, {0, 256}), std::logic_error);
}

// The value is index * 4096 + node: 12 low bits for the node and 20 high bits for the index. 3'17
// packs to 69635, and the largest pair sets all 32 bits.
TEST(TileIdTest, Packing)
{
    struct Case {
        int node, index;
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {3, 17, 17 * 4096 + 3, "3'17"},
        {0, 0, 0, "0'0"},
        {4095, 1048575, 0xFFFFFFFFu, "4095'1048575"},
        {1, 1048575, 0xFFFFF001u, "1'1048575"},
    };
    for (const Case& c : cases) {
        TileId id(c.node, c.index);
        EXPECT_EQ(id.value(), c.value);
        EXPECT_EQ(id.node(), c.node);
        EXPECT_EQ(id.index(), c.index);
        EXPECT_EQ(TileId::fromValue(c.value), id);
        // The hash is the packed value itself, so distinct ids have distinct hashes.
        EXPECT_EQ(std::hash<TileId>()(id), c.value);
        EXPECT_EQ(formatTileId(id), c.text);
        std::ostringstream os;
        formatTileIdBracketed(os, id);
        EXPECT_EQ(os.str(), std::string("[") + c.text + "]");
    }
    // A field that does not fit would silently name another tile.
    EXPECT_THROW(TileId(4096, 0), std::logic_error);
    EXPECT_THROW(TileId(0, 1 << 20), std::logic_error);
    EXPECT_THROW(TileId(-1, 0), std::logic_error);
    // The repeated 1'2 collapses, while 2'1 stays separate because node and index are not
    // interchangeable.
    std::unordered_set<TileId> set{TileId(1, 2), TileId(2, 1), TileId(1, 2)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ColorModeTest, TableAndNames)
{
    EXPECT_EQ(ColorModeRGB8().mode, 1);
    EXPECT_EQ(ColorModeRGB8().bytesPerSample, 1);
    EXPECT_EQ(ColorModeRGB8().bytesPerPixel, 3);
    EXPECT_EQ(ColorModeRGB8().maxValue, 255);
    EXPECT_EQ(ColorModeRGB16().mode, 2);
    EXPECT_EQ(ColorModeRGB16().bytesPerSample, 2);
    EXPECT_EQ(ColorModeRGB16().bytesPerPixel, 6);
    // Full scale for 16-bit samples is 32768, not 65535, so code that scales samples must take it
    // from the mode.
    EXPECT_EQ(ColorModeRGB16().maxValue, 0x8000);
    EXPECT_EQ(ColorModeRGB8().reserved, 0);

    // Known numbers are not contiguous: 3 has no name though 4 and 5 do. Zero and negative numbers
    // must give the fallback text too, not index outside a table.
    const std::pair<int, const char*> names[] = {{1, "RGB8"}, {2, "RGB16"}, {3, "UnknownColorMode"},
                                                 {4, "Grey16"}, {5, "Mask"}, {0, "UnknownColorMode"},
                                                 {-1, "UnknownColorMode"}};
    for (auto [mode, name] : names) {
        std::ostringstream os;
        colorModeName(os, mode);
        EXPECT_EQ(os.str(), name);
    }
    // Equality is by mode number only.
    EXPECT_EQ((ColorMode{1, 9, 9, 7, 1}), ColorModeRGB8());
    EXPECT_NE(ColorModeRGB8(), ColorModeRGB16());
    EXPECT_EQ(baseTileSize(ColorModeRGB16()), T256);
}

TEST(FormatTest, LogInserters)
{
    // The smallest int is written as a subtraction because 2147483648 does not fit an int;
    // negated, it would be a wider constant that the braces refuse to narrow.
    EXPECT_EQ(formatRect({-1, 2, 300, -2147483647 - 1}), "(-1,2;300,-2147483648)");
    EXPECT_EQ(formatPoint({256, -7}), "(256,-7)");
}

} // namespace
} // namespace hm

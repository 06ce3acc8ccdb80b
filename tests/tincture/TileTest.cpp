/*
 * Tests the two kinds of tile over pixel memory: one that takes its block from a pool and gives it
 * back, and one that only points into memory held elsewhere. Both address pixels by image
 * coordinates through a start pointer and a byte stride, which is what lets a copy work between
 * tiles with different origins and row lengths. The counting pool shows whether blocks are
 * returned, also after a failed construction.
 */
#include "CountingPixelPool.h"

#include "tincture/BackedTile.h"
#include "tincture/Image.h"
#include "tincture/RefTile.h"
#include "util/log/Log.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace hm {
namespace {

using test::CountingPixelPool;

// Sizes follow from the clipped rectangle. The first case is 300 - 256 = 44 pixels wide, so at 6
// bytes a pixel its stride is 264 and 200 rows take 52,800 bytes. Empty bounds are valid and take
// 0 bytes.
TEST(TileTest, BackedTileOwnsAndReturnsItsBlock)
{
    struct Case {
        Rect bounds;
        ColorMode cm;
        std::size_t size;
        std::ptrdiff_t stride;
    } cases[] = {
        {{256, 0, 300, 200}, ColorModeRGB16(), 44 * 200 * 6, 264},
        {{0, 0, 256, 256}, ColorModeRGB8(), 256 * 256 * 3, 768},
        {{5, 5, 6, 6}, ColorModeRGB8(), 3, 3},
        {{5, 5, 5, 9}, ColorModeRGB8(), 0, 0},
    };
    for (const Case& c : cases) {
        CountingPixelPool pool;  // checks on destruction that the exact size came back
        {
            TilePtr t = new BackedTile(pool, TileId(1, 2), c.bounds, c.cm);
            EXPECT_EQ(static_cast<BackedTile&>(*t).bufferSize(), c.size) << c.bounds;
            EXPECT_EQ(t->stride, c.stride) << c.bounds;
            EXPECT_EQ(pool.totalBytes(), c.size);
            if (c.size)
                t->pixelAt(c.bounds.x1 - 1, c.bounds.y1 - 1)[c.cm.bytesPerPixel - 1] = 1;  // asan: last byte is ours
        }
        // The inner scope has ended, so the tile is gone while its pool still exists; a tile must
        // not outlive its pool.
        EXPECT_EQ(pool.outstandingBlocks(), 0u);
    }
}

TEST(TileTest, BackedTileRefusesBadSizes)
{
    CountingPixelPool pool;
    EXPECT_THROW(BackedTile(pool, TileId(), {10, 0, 0, 10}, ColorModeRGB8()), std::invalid_argument);
    // The byte count would be 2.4e19, more than 64 bits can hold, so it must be refused before a
    // wrapped, smaller size is requested.
    EXPECT_THROW(BackedTile(pool, TileId(), {0, 0, 2'000'000'000, 2'000'000'000}, ColorModeRGB16()), std::length_error);
    pool.failNext = 1;
    EXPECT_THROW(BackedTile(pool, TileId(), {0, 0, 4, 4}, ColorModeRGB8()), std::bad_alloc);
    EXPECT_EQ(pool.outstandingBlocks(), 0u);
}

TEST(TileTest, CopyTakesExactlyTheDestinationRectangle)
{
    CountingPixelPool pool;
    // Source 20 x 10 RGB16 with samples numbered 0, 1, 2 ...; stride padded past the row.
    const Rect srcBounds{100, 50, 120, 60};
    std::vector<std::uint16_t> mem(10 * 64);
    std::iota(mem.begin(), mem.end(), 0);
    // The stride is in bytes: 128 is 64 samples, of which 20 pixels use 60 and 4 are padding. The
    // sample at (105,52) is therefore 2 * 64 + 5 * 3 = 143.
    RefTile src(TileId(1, 0), srcBounds, ColorModeRGB16(), reinterpret_cast<std::uint8_t*>(mem.data()), 128);

    const Rect dstBounds{105, 52, 110, 58};
    BackedTile dst(pool, TileId(2, 0), dstBounds, ColorModeRGB16());
    // Two such bytes read as 61166, far above the highest source number 639, so a sample the copy
    // missed cannot pass.
    std::fill_n(dst.pixels, dst.bufferSize(), 0xEE);
    const std::vector<std::uint16_t> before = mem;
    dst.copyRGB16From(src);
    for (int y = dstBounds.y0; y < dstBounds.y1; ++y)
        for (int x = dstBounds.x0; x < dstBounds.x1; ++x)
            for (int s = 0; s < 3; ++s)
                ASSERT_EQ(reinterpret_cast<const std::uint16_t*>(dst.pixelAt(x, y))[s],
                          (y - 50) * 64 + (x - 100) * 3 + s);
    EXPECT_EQ(mem, before);

    // The source must cover the destination and have its mode.
    BackedTile wide(pool, TileId(3, 0), {95, 52, 110, 58}, ColorModeRGB16());
    // This tile starts at x = 95, left of the source's 100. The next call fails on the mode, as
    // both tiles are RGB16.
    EXPECT_THROW(wide.copyRGB16From(src), std::logic_error);
    EXPECT_THROW(dst.copyRGB8From(src), std::logic_error);
}

TEST(TileTest, RefTileOfTheClippedLastTile)
{
    CountingPixelPool pool;
    ImagePtr img = makeBackedImage(pool, {0, 0, 300, 200}, ColorModeRGB8(), {1, 1});
    RefTile t(TileId(1, 1), {256, 0, 300, 200}, ColorModeRGB8(), img->pixelAt(256, 0), img->rowStride());
    EXPECT_EQ(t.pixels - img->samples(), 768);
    // The stride is that of the whole image, 300 * 3, not the tile's own 44 * 3, since the next
    // tile row lies one image row further on.
    EXPECT_EQ(t.stride, 900);
    EXPECT_EQ(t.pixelAt(299, 199), img->pixelAt(299, 199));
    // The dump is built only when tile debugging is on; it stays inside the tile's rows.
    auto& levels = logging::FacilityGroup::instance();
    // The levels are shared through instance(), so the old one is put back for tests that run
    // later in the same process.
    const int was = levels.level(logging::TILE);
    levels.setLevel(logging::TILE, logging::Debug);
    t.print("test");
    levels.setLevel(logging::TILE, was);
}

} // namespace
} // namespace hm

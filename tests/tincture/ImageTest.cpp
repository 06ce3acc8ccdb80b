/*
 * Checks how an image, its sample storage and its tiles share memory. paint stamps each pixel with
 * its own coordinates, so expectPainted can compare a view, tile or copy with its own bounds,
 * wherever those begin. CountingPixelPool supplies the memory, and its counters show whether an
 * operation took a block or only opened a window on an existing one. Images from makeBackedImage
 * have samples from the start; those from makeImage have none until storage is attached, and until
 * then their tiles bring buffers of their own.
 */
#include "CountingPixelPool.h"

#include "tincture/BackedTile.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/Tile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace hm {
namespace {

using test::CountingPixelPool;

// Pixel (x, y) of a test image holds the samples (x, y, x ^ y), low bytes.
void paint(Image& img)
{
    const Rect& b = img.bounds();
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            // Coordinates are the image's own, not offsets from its corner. Three 8-bit samples
            // are written, so the image must be RGB8; pixel (258, 3) becomes (2, 3, 1).
            std::uint8_t* p = img.pixelAt(x, y);
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x ^ y);
        }
}

// Every pixel of `t` reads the painted samples of its own coordinates.
void expectPainted(const Tile& t)
{
    for (int y = t.bounds.y0; y < t.bounds.y1; ++y)
        for (int x = t.bounds.x0; x < t.bounds.x1; ++x) {
            const std::uint8_t* p = t.pixelAt(x, y);
            // A fatal assertion in a helper leaves only the helper: the first wrong pixel ends
            // this check, but the calling test goes on.
            ASSERT_TRUE(p[0] == std::uint8_t(x) && p[1] == std::uint8_t(y) && p[2] == std::uint8_t(x ^ y))
                << "tile " << t.tileId << " pixel " << x << "," << y;
        }
}

void expectPainted(const Image& img)
{
    const Rect& b = img.bounds();
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            const std::uint8_t* p = img.pixelAt(x, y);
            // Reading through pixelAt makes this work for views too, whose rows are further apart
            // than their width.
            ASSERT_TRUE(p[0] == std::uint8_t(x) && p[1] == std::uint8_t(y) && p[2] == std::uint8_t(x ^ y))
                << "pixel " << x << "," << y;
        }
}

TEST(ImageTest, StorageHoldsJustTheRowsWhateverTheShape)
{
    // The stride is width times bytes per pixel and the size is stride times height. The last case
    // starts away from the origin: one pixel wide and 300 - 7 = 293 rows high, at 6 bytes each, it
    // needs 1758 bytes.
    struct Case {
        Rect bounds;
        ColorMode cm;
        std::ptrdiff_t stride;
        std::size_t bytes;
    } cases[] = {
        {{0, 0, 300, 200}, ColorModeRGB8(), 900, 300 * 200 * 3},
        {{0, 0, 1, 1}, ColorModeRGB16(), 6, 6},
        {{0, 0, 256, 257}, ColorModeRGB8(), 768, 256 * 257 * 3},
        {{0, 0, 0, 0}, ColorModeRGB8(), 0, 0},
        // Narrower or lower than one tile: no padding to whole tiles in either direction.
        {{0, 0, 1, 1 << 22}, ColorModeRGB8(), 3, 3u << 22},
        {{0, 0, 1 << 22, 1}, ColorModeRGB16(), 6 << 22, 6u << 22},
        {{5, 7, 6, 300}, ColorModeRGB16(), 6, 6 * 293},
    };
    for (const Case& c : cases) {
        // A fresh pool for each case, so that its total is this image's storage alone.
        CountingPixelPool pool;
        ImagePtr img = makeBackedImage(pool, c.bounds, c.cm, {2, 2});
        EXPECT_EQ(img->rowStride(), c.stride) << c.bounds;
        EXPECT_EQ(img->backingBuffer()->size, c.bytes) << c.bounds;
        EXPECT_EQ(pool.totalBytes(), c.bytes);
        // With this multiplier a tile is 512 pixels square, so the image 1 << 22 rows high has
        // 8192 tiles. The loop below then steps by 1024 and looks at eight of them; the max keeps
        // the step at 1 for images of fewer than eight tiles.
        EXPECT_EQ(img->tileMultiplier(), (Point{2, 2}));
        // Every tile, edge tiles included, is a window inside the storage.
        for (int i = 0; i < img->tileCount(); i += std::max(1, img->tileCount() / 8))
            EXPECT_TRUE(img->containsTile(*img->imageTileFor(pool, TileId(1, i)))) << c.bounds << " tile " << i;
    }
}

TEST(ImageTest, HugeOrNegativeSizesAreRefusedBeforeAllocating)
{
    // The second rectangle has its right edge left of its left edge, a width of -10.
    const Rect negative[] = {{0, 0, -1, 10}, {10, 10, 0, 20}};
    // Each breaks the arithmetic or the limit differently at 6 bytes per pixel: the first needs
    // 2.4e19 bytes, more than 64 bits hold; the second is 4294967294 wide, more than a 32-bit int
    // holds; the third needs 6e16 bytes, which can be computed but is still refused.
    const Rect huge[] = {{0, 0, 2'000'000'000, 2'000'000'000},
                         {-2'147'483'647, 0, 2'147'483'647, 2'147'483'647},
                         {0, 0, 100'000'000, 100'000'000}};
    CountingPixelPool pool;
    for (const Rect& r : negative) {
        EXPECT_THROW(makeImageStorage(pool, r, ColorModeRGB16()), std::invalid_argument) << r;
    }
    EXPECT_THROW(Image::createAtOrigin(pool, {-1, 10}, ColorModeRGB8()), std::invalid_argument);
    for (const Rect& r : huge)
        EXPECT_THROW(makeImageStorage(pool, r, ColorModeRGB16()), std::length_error) << r;
    // A mode without a pixel size cannot be stored.
    EXPECT_THROW(makeImageStorage(pool, {0, 0, 4, 4}, ColorMode{ColorMode::Grey16}), std::invalid_argument);
    // The exceptions alone would not show when the refusal came; the untouched counter shows that
    // the pool was not asked.
    EXPECT_EQ(pool.allocations, 0);

    // Foreign memory: a stride that does not hold a row, a negative size.
    std::uint8_t mem[64];
    // A row of ten RGB8 pixels takes 30 bytes, so a stride of 20 would make rows overlap.
    EXPECT_THROW(makeImageOverMemory({{0, 0, 10, 2}, ColorModeRGB8(), 20}, mem, {1, 1}), std::invalid_argument);
    EXPECT_THROW(makeImageOverMemory({{0, 0, -10, 2}, ColorModeRGB8(), 30}, mem, {1, 1}), std::invalid_argument);
    // The image uses the caller's memory in place, without a copy, so that memory must outlive it.
    // Two rows of 30 bytes fit in the 64.
    EXPECT_EQ(makeImageOverMemory({{0, 0, 10, 2}, ColorModeRGB8(), 30}, mem, {1, 1})->samples(), mem);
    // Exhausted pool memory leaves no half-made image behind.
    pool.failNext = 1;
    // The pool fails its next request, and the failure must reach the caller as an exception
    // rather than as an image without samples.
    EXPECT_THROW(makeBackedImage(pool, {0, 0, 10, 10}, ColorModeRGB8(), {1, 1}), std::bad_alloc);
}

TEST(ImageTest, TileMultiplier)
{
    // The tile grid follows from the bounds alone, so no samples are needed: 300 pixels make two
    // columns of 256, and 200 make one row.
    ImagePtr img = makeImage({{0, 0, 300, 200}, ColorModeRGB8(), 0}, {1, 1});
    EXPECT_EQ(img->tileCount(), 2);
    // This is the size of a full tile, although both tiles here are cut off by the image's edge.
    EXPECT_EQ(img->bytesPerTile(), 256 * 256 * 3);
    img->setTileMultiplier({2, 2});
    EXPECT_EQ(img->tileCount(), 1);
    EXPECT_EQ(img->tileSize(), (Point{512, 512}));
    EXPECT_EQ(img->tileBounds(0), (Rect{0, 0, 300, 200}));
    // One tile over the whole image: the tile's byte count no longer fits 32 bits.
    img->setTileMultiplier({9999, 9999});
    EXPECT_EQ(img->tileCount(), 1);
    // The side is 256 * 9999 = 2559744 pixels, which gives about 1.97e13 bytes. The 3LL makes the
    // expected product 64-bit from its first step.
    EXPECT_EQ(img->bytesPerTile(), 3LL * 256 * 9999 * 256 * 9999);
    EXPECT_THROW(img->setTileMultiplier({0, 1}), std::logic_error);
    // Once a tile is counted, the grid is fixed: another multiplier would change what the tile
    // indices and the count refer to.
    img->tileDone(TileId(1, 0));
    try {
        img->setTileMultiplier({1, 1});
        FAIL() << "no throw";
    } catch (const std::logic_error& e) {
        // Other misuse throws logic_error too, so the text of the failed condition is checked to
        // know which rule refused the call.
        EXPECT_NE(std::string(e.what()).find("tileDoneCount_.get() == 0"), std::string::npos) << e.what();
    }
}

TEST(ImageTest, DoneCounter)
{
    ImagePtr img = makeImage({{0, 0, 600, 300}, ColorModeRGB8(), 0}, {1, 1});
    // Three columns by two rows.
    ASSERT_EQ(img->tileCount(), 6);
    for (int i = 0; i < 6; ++i)
        img->tileDone(TileId(2, i));
    EXPECT_EQ(img->progress().tilesDone, 6);
    // The count goes up before it is checked: the seventh call throws, yet leaves 7 behind, which
    // the clearing call below returns as it resets the counter.
    EXPECT_THROW(img->tileDone(TileId(2, 0)), std::logic_error);
    EXPECT_EQ(img->clearTilesDone(), 7);
    img->tilesDone(2);
    EXPECT_EQ(img->progress().tilesDone, 2);
    // A count of -1 stands for the whole image. It brings the count to 6 from the 2 already there,
    // rather than adding to it.
    img->tilesDone(-1);
    EXPECT_EQ(img->progress().tileCount, 6);
    EXPECT_EQ(img->progress().tilesDone, 6);
}

TEST(ImageTest, TilesOfAnImageWithSamplesAreWindows)
{
    CountingPixelPool pool;
    ImagePtr img = makeBackedImage(pool, {0, 0, 300, 200}, ColorModeRGB8(), {1, 1});
    paint(*img);
    TilePtr t = img->imageTileFor(pool, TileId(7, 1));
    EXPECT_EQ(t->tileId, TileId(7, 1));
    EXPECT_EQ(t->bounds, (Rect{256, 0, 300, 200}));
    // Tile 1 begins at x = 256, which is 256 * 3 = 768 bytes into the first row. Its stride stays
    // the image's 900, not the 132 bytes of its own 44 pixels.
    EXPECT_EQ(t->pixels, img->samples() + 768);
    EXPECT_EQ(t->stride, 900);
    EXPECT_TRUE(img->containsTile(*t));
    expectPainted(*t);
    EXPECT_EQ(pool.outstandingBlocks(), 1u);  // no block of its own
    // Two tiles have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(img->imageTileFor(pool, TileId(7, 2)), std::logic_error);

    // Writing the tile writes the image.
    t->pixelAt(299, 199)[0] = 0x5A;
    EXPECT_EQ(img->pixelAt(299, 199)[0], 0x5A);
}

TEST(ImageTest, TilesOfAnImageWithoutSamplesHaveBuffers)
{
    CountingPixelPool pool;
    ImagePtr img = makeImage({{0, 0, 300, 200}, ColorModeRGB16(), 0}, {1, 1});
    TilePtr t = img->imageTileFor(pool, TileId(1, 1));
    EXPECT_NE(dynamic_cast<BackedTile*>(t.get()), nullptr);
    EXPECT_FALSE(img->containsTile(*t));
    // The buffer is cut to the visible part of the edge tile, 44 by 200 pixels at 6 bytes, not to
    // a full tile.
    EXPECT_EQ(pool.totalBytes(), 44u * 200 * 6);

    img->ensureActualStorage(pool);
    ASSERT_NE(img->samples(), nullptr);
    const std::uint8_t* samples = img->samples();
    img->ensureActualStorage(pool);  // already has samples: nothing changes
    EXPECT_EQ(img->samples(), samples);
    // The tile was made before the storage and keeps its own buffer, so what is written to it does
    // not appear in the image by itself.
    EXPECT_FALSE(img->containsTile(*t));
    // Storage can be attached once only; replacing it would leave existing windows on the old
    // samples.
    EXPECT_THROW(img->attachBackingStore(makeImageStorage(pool, img->bounds(), img->colorMode())), std::logic_error);
}

TEST(ImageTest, SubImageReadsTheRightSamples)
{
    CountingPixelPool pool;
    ImagePtr img = makeBackedImage(pool, {0, 0, 700, 520}, ColorModeRGB8(), {1, 1});
    paint(*img);
    // A view that starts and ends inside tiles, a single pixel, and a rectangle that sticks out on
    // three sides and is clipped to {0, 0, 100, 520}.
    const Rect cases[] = {{300, 260, 650, 520}, {1, 1, 2, 2}, {-50, -50, 100, 900}};
    for (const Rect& r : cases) {
        ImagePtr view = img->subImage(r, {1, 1});
        EXPECT_EQ(view->bounds(), img->bounds().intersect(r));
        EXPECT_EQ(view->backingBuffer(), img->backingBuffer());
        expectPainted(*view);
        // Tiles of the view are windows into the same samples.
        for (int i = 0; i < view->tileCount(); ++i) {
            TilePtr t = view->imageTileFor(pool, TileId(1, i));
            EXPECT_TRUE(img->containsTile(*t));
            expectPainted(*t);
        }
    }
    // Neither the views nor their tiles took memory; they share the image's block.
    EXPECT_EQ(pool.outstandingBlocks(), 1u);
    // Beside the image: an empty view, not one with inverted bounds.
    EXPECT_TRUE(img->subImage({800, 0, 900, 10}, {1, 1})->bounds().empty());
    EXPECT_EQ(img->subImage({800, 0, 900, 10}, {1, 1})->tileCount(), 0);
}

TEST(ImageTest, GatherTiles)
{
    CountingPixelPool pool;
    ImagePtr img = makeBackedImage(pool, {0, 0, 600, 300}, ColorModeRGB8(), {1, 1});
    paint(*img);
    // Together the two tiles cover x from 0 to 512 and y from 0 to 256, so the box lies wholly
    // within them and crosses the seam at x = 256.
    std::vector<TilePtr> tiles{img->imageTileFor(pool, TileId(1, 0)), img->imageTileFor(pool, TileId(1, 1))};
    const Rect box{100, 50, 400, 250};

    ImagePtr view = img->gatherTiles(pool, tiles, box);
    // Both tiles are windows into this image, so the result is a view whose first sample is the
    // box's corner.
    EXPECT_EQ(view->samples(), img->pixelAt(100, 50));
    EXPECT_EQ(view->backingBuffer(), img->backingBuffer());
    EXPECT_EQ(pool.outstandingBlocks(), 1u);

    // One foreign tile: every tile is copied into a new image.
    ImagePtr other = makeImage({img->bounds(), ColorModeRGB8(), 0}, {1, 1});
    // An image without samples gives its tile a separate buffer, which makes it foreign to img
    // even though its bounds and contents match.
    TilePtr foreign = other->imageTileFor(pool, TileId(2, 1));
    foreign->copyRGB8From(*tiles[1]);
    tiles[1] = foreign;
    ImagePtr copy = img->gatherTiles(pool, tiles, box);
    EXPECT_EQ(copy->bounds(), box);
    EXPECT_NE(copy->backingBuffer(), img->backingBuffer());
    expectPainted(*copy);
    // The original image, the foreign tile and the gathered copy hold one block each.
    EXPECT_EQ(pool.outstandingBlocks(), 3u);
}

TEST(ImageTest, CloneCopiesTheOverlapOnly)
{
    CountingPixelPool pool;
    ImagePtr img = makeBackedImage(pool, {0, 0, 300, 300}, ColorModeRGB8(), {1, 1});
    paint(*img);
    ImagePtr c = img->clone(pool, {200, -10, 400, 100});
    EXPECT_EQ(c->bounds(), (Rect{200, 0, 300, 100}));
    expectPainted(*c);
    ImagePtr e = img->cloneEmpty(pool, {0, 0, 10, 10});
    EXPECT_EQ(e->colorMode(), ColorModeRGB8());
    ImagePtr empty = makeImage({{0, 0, 10, 10}, ColorModeRGB8(), 0}, {1, 1});
    // There are no samples to copy, so cloning is refused instead of yielding undefined pixels.
    EXPECT_THROW(empty->clone(pool, {0, 0, 5, 5}), std::logic_error);

    // copyFrom writes the part of a tile inside the bounds.
    ImagePtr dst = makeBackedImage(pool, {0, 0, 300, 300}, ColorModeRGB8(), {1, 1});
    for (int i = 0; i < img->tileCount(); ++i)
        dst->copyFrom(*img->imageTileFor(pool, TileId(1, i)));
    expectPainted(*dst);
    // The tile is 16-bit and the target 8-bit; copyFrom does not convert between modes.
    EXPECT_THROW(dst->copyFrom(*makeImage({{0, 0, 8, 8}, ColorModeRGB16(), 0}, {1, 1})->imageTileFor(pool, TileId())),
                 std::logic_error);
}

// Workers compute tiles of one image at once: each writes its own tile, counts it done
// and drops it, while the heap pool's page count moves under them.
TEST(ImageTest, TilesOfOneImageOnSeveralThreads)
{
    MallocBufferAllocator pool;
    ImagePtr result = makeBackedImage(pool, {0, 0, 2000, 1100}, ColorModeRGB8(), {1, 1});
    ImagePtr scratch = makeImage({result->bounds(), ColorModeRGB8(), 0}, {1, 1});
    // Eight columns by five rows make 40 tiles, ten for each worker.
    const int n = result->tileCount();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            // Worker w takes tiles w, w + 4, w + 8 and so on. No tile has two writers, so the
            // samples need no lock; the pool and the done counter are what the threads share.
            for (int i = w; i < n; i += 4) {
                // Its pixels are not used: taking this buffer and dropping it at the end of the
                // round keeps the pool's count changing in several threads.
                TilePtr own = scratch->imageTileFor(pool, TileId(1, i));
                TilePtr out = result->imageTileFor(pool, TileId(2, i));
                for (int y = out->bounds.y0; y < out->bounds.y1; ++y)
                    for (int x = out->bounds.x0; x < out->bounds.x1; ++x) {
                        std::uint8_t* p = out->pixelAt(x, y);
                        p[0] = std::uint8_t(x);
                        p[1] = std::uint8_t(y);
                        p[2] = std::uint8_t(x ^ y);
                    }
                result->tileDone(out->tileId);
            }
        });
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(result->progress().tilesDone, n);
    expectPainted(*result);
    // The pool counts whole pages, hence the block size rather than the plain byte size.
    EXPECT_EQ(pool.totalBytes(), MallocBufferAllocator::blockSize(result->backingBuffer()->size));  // tiles all returned
}

TEST(ImageTest, IccProfileIsCopied)
{
    ImagePtr img = makeImage({{0, 0, 1, 1}, ColorModeRGB8(), 0}, {1, 1});
    std::vector<std::uint8_t> profile{1, 2, 3};
    img->setICCProfile(profile);
    // Changing the caller's vector afterwards must not reach the image.
    profile[0] = 9;
    EXPECT_EQ(img->getICCProfile(), (std::vector<std::uint8_t>{1, 2, 3}));
}

} // namespace
} // namespace hm

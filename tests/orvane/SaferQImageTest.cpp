// Thumbnail images over pool memory: the buffer stays while any copy of the image lives
// and goes back with its exact size after the last; a dry pool builds no image.

#include "orvane/gui/qt/SaferQImage.h"

#include "tincture/CountingPixelPool.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>

namespace hm {
namespace {

TEST(SaferQImageTest, ThePoolGetsItsBytesBackWhenTheLastCopyGoes)
{
    test::CountingPixelPool pool;
    const auto before = pool.totalBytes();
    QImage survivor;
    {
        SaferQImage image(pool, 7, 5);
        EXPECT_EQ(pool.totalBytes(), before + 7 * 5 * 4);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image.bytesPerLine(), 7 * 4);
        EXPECT_EQ(image.constBits(), image.buffer().data);
        EXPECT_EQ(image.pixel(6, 4), 0xFF000000u) << "pre-filled opaque black";
        image.setPixel(3, 2, 0xFF102030u);
        survivor = image;
    }
    // The copy outlives the SaferQImage and still reads the pool's pixels.
    EXPECT_EQ(pool.totalBytes(), before + 7 * 5 * 4);
    EXPECT_EQ(survivor.pixel(3, 2), 0xFF102030u);
    survivor = QImage();
    EXPECT_EQ(pool.totalBytes(), before);
    EXPECT_EQ(pool.outstandingBlocks(), 0u);
}

TEST(SaferQImageTest, ADryPoolThrowsBadAllocAndBuildsNoImage)
{
    test::CountingPixelPool pool;
    pool.failNext = 1;
    std::optional<SaferQImage> image;
    EXPECT_THROW(image.emplace(pool, 40, 30), std::bad_alloc);
    EXPECT_FALSE(image.has_value());
    EXPECT_EQ(pool.totalBytes(), 0u);
    // The pool recovers: the next image is built as usual.
    image.emplace(pool, 40, 30);
    EXPECT_EQ(pool.totalBytes(), 40u * 30 * 4);
}

} // namespace
} // namespace hm

/*
 * Checks the sliding window histograms against counts made the slow way. The random tests draw a
 * picture, a radius and an area from a fixed seed, let runBands, ColumnWindows or LevelWindows
 * walk the area, and compare the histogram at hand in the callback with a reference. directCount
 * visits every window position, while clampedCount weighs each image pixel instead and so can
 * follow the largest radii. The callbacks also count their calls, so that a walk that leaves out
 * pixels of the area shows up.
 */
#include "tincture/nodes/filter/SlidingHistogramBands.h"

#include "tincture/CountingPixelPool.h"
#include "tincture/Image.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunSmallStorage.h"
#include "tincture/nodes/filter/RunStorage.h"
#include "tincture/nodes/filter/WideRunStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace hm {
namespace {

using test::PixelBuffer;

// The direct count of channel c's levels in the window of radius R around (x, y), rows
// and columns clamped into the image.
std::vector<std::int32_t> directCount(const PixelBuffer& b, int x, int y, int c, int R, int levels)
{
    std::vector<std::int32_t> h(levels, 0);
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            const int cx = std::clamp(x + dx, 0, b.width - 1);
            const int cy = std::clamp(y + dy, 0, b.height - 1);
            // Samples above the last level count as the last level, which also keeps the index
            // inside h.
            ++h[std::min<std::uint32_t>(b.at(cx, cy)[c], levels - 1)];
        }
    return h;
}

// The same from how often each pixel's column and row come up in the clamped window, so
// that a large R costs no more than the image.
std::vector<std::int32_t> clampedCount(const PixelBuffer& b, int x, int y, int c, int R)
{
    // Counts the offsets in -R..R that land on p once clamped. An inner p is hit by one offset at
    // most, but an edge also collects the offsets beyond it: with at = 0, p = 0 and R = 2 the
    // offsets -2, -1 and 0 give 3. If p is out of reach, the difference falls to zero or below and
    // max makes it 0. In an image one pixel wide p is both edges and takes all 2R + 1.
    const auto times = [R](int at, int p, int size) {
        const int lo = p == 0 ? -R : p - at;
        const int hi = p == size - 1 ? R : p - at;
        return std::max(0, std::min(hi, R) - std::max(lo, -R) + 1);
    };
    std::vector<std::int32_t> h(256, 0);
    // Along each axis the factors add up to 2R + 1, so the histogram's total is (2R + 1) squared,
    // as in a direct count. Samples index h unclamped, so they must be below 256.
    for (int py = 0; py < b.height; ++py)
        for (int px = 0; px < b.width; ++px)
            h[b.at(px, py)[c]] += times(x, px, b.width) * times(y, py, b.height);
    return h;
}

// Every band row's window, checked against a direct count at random pixels of random
// areas, for random radii and band heights.
template <class Storage, class Make>
void checkRandomWindows(const ColorMode& cm, unsigned seed, Make make)
{
    test::CountingPixelPool pool;
    std::mt19937 rng(seed);
    for (int round = 0; round < 12; ++round) {
        const int w = std::uniform_int_distribution<int>(1, 40)(rng);
        const int h = std::uniform_int_distribution<int>(1, 30)(rng);
        PixelBuffer in = test::randomPixels(rng, w, h, cm);
        // Few distinct values make repeated levels and cancelling differences likely.
        if (round % 2 == 0)
            for (std::uint32_t& s : in.samples)
                s = s % 5 * (cm.maxValue / 4);
        ImagePtr image = Image::createAtOrigin(pool, {w, h}, cm);
        test::fillImage(*image, in);
        const int R = std::uniform_int_distribution<int>(1, 20)(rng);
        // A band has no more rows than the window is high, and at most 12, the size
        // RunSmallStorage is instantiated with below. A radius of 1 thus allows 1 to 3 rows.
        const int n = std::uniform_int_distribution<int>(1, std::min(12, 2 * R + 1))(rng);
        const int x0 = std::uniform_int_distribution<int>(0, w - 1)(rng);
        const int y0 = std::uniform_int_distribution<int>(0, h - 1)(rng);
        // The far edges are exclusive and start at x0 + 1 and y0 + 1, so the area is never empty.
        // Braces evaluate from left to right, which keeps the order of the random draws fixed.
        const Rect area{x0, y0, std::uniform_int_distribution<int>(x0 + 1, w)(rng),
                        std::uniform_int_distribution<int>(y0 + 1, h)(rng)};
        Storage st = make(n);
        const int g = n / 2;
        std::vector<int> seen(std::size_t(w) * h, 0);
        std::bernoulli_distribution check(0.2);
        runBands(st, *image, area, R, [&](std::int32_t x, std::int32_t y, int i) {
            // Counted before the random skip, so that seen covers the pixels whose histograms are
            // not compared too.
            ++seen[std::size_t(y) * w + x];
            if (!check(rng))
                return;
            for (int c = 0; c < 3; ++c) {
                const std::vector<std::int32_t> want = directCount(in, x, y, c, R, Storage::kLevels);
                for (int v = 0; v < Storage::kLevels; ++v) {
                    // Row g holds a full histogram and the other rows hold their differences from
                    // it, so row i's window is the sum of the two. Row g must not be added to
                    // itself. With n = 5, g is 2 and row 4 reads hist(c, 2) plus hist(c, 4).
                    const std::int32_t got = st.hist(c, g)[v] + (i == g ? 0 : st.hist(c, i)[v]);
                    // A failed ASSERT leaves just this callback; the walk goes on to the next
                    // pixel.
                    ASSERT_EQ(got, want[v]) << "R=" << R << " n=" << n << " at (" << x << ", " << y << ") c=" << c
                                            << " level " << v;
                }
            }
        });
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(seen[std::size_t(y) * w + x], x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1)
                    << "(" << x << ", " << y << ") evaluated a wrong number of times";
    }
}

TEST(SlidingHistogramBandsTest, EveryWindowEqualsADirectCount)
{
    checkRandomWindows<RunStorage>(ColorModeRGB8(), 11, [](int n) { return RunStorage(n, 3); });
    checkRandomWindows<RunSmallStorage<12>>(ColorModeRGB8(), 12, [](int n) { return RunSmallStorage<12>(n); });
}

TEST(SlidingHistogramBandsTest, WideWindowsEqualADirectCountAndTheirCoarseBinsSumIt)
{
    checkRandomWindows<WideRunStorage>(ColorModeRGB16(), 13, [](int n) { return WideRunStorage(n); });
    WideRunStorage st(1);
    // 0xffff is above the top level and has to land on 0x8000. With 128 levels to a coarse bin,
    // 0x8000 / 128 is bin 256, and level 127 is the last one of bin 0.
    st.add(0, 0, WideRunStorage::levelOf(0xffff), 1);
    st.add(0, 0, 127, 1);
    EXPECT_EQ(st.hist(0, 0)[0x8000], 1);
    EXPECT_EQ(st.coarse(0, 0)[256], 1);
    EXPECT_EQ(st.coarse(0, 0)[0], 1);
}

TEST(SlidingHistogramBandsTest, ColumnWindowsEqualADirectCountUpToTheLargestRadius)
{
    test::CountingPixelPool pool;
    std::mt19937 rng(14);
    // The image stays within 40 x 30 while R goes up to the limit, so at the large radii much of
    // the window lies on repeated edge pixels.
    for (const int R : {1, 2, 7, 19, ColumnWindows::kMaxRadius}) {
        const int w = std::uniform_int_distribution<int>(1, 40)(rng);
        const int h = std::uniform_int_distribution<int>(1, 30)(rng);
        PixelBuffer in = test::randomPixels(rng, w, h, ColorModeRGB8());
        ImagePtr image = Image::createAtOrigin(pool, {w, h}, ColorModeRGB8());
        test::fillImage(*image, in);
        const int x0 = std::uniform_int_distribution<int>(0, w - 1)(rng);
        const int y0 = std::uniform_int_distribution<int>(0, h - 1)(rng);
        const Rect area{x0, y0, std::uniform_int_distribution<int>(x0 + 1, w)(rng),
                        std::uniform_int_distribution<int>(y0 + 1, h)(rng)};
        std::int64_t evaluated = 0;
        std::bernoulli_distribution ask(0.3);
        ColumnWindows::run(*image, area, R, [&](std::int32_t x, std::int32_t y, ColumnWindows& win) {
            ++evaluated;
            for (int c = 0; c < 3; ++c) {
                const std::vector<std::int32_t> want = clampedCount(in, x, y, c, R);
                // Bins asked for now and then, so that their levels catch up over gaps.
                for (int bin = 0; bin < 16; ++bin) {
                    std::int32_t sum = 0;
                    for (int v = 0; v < 16; ++v)
                        sum += want[bin * 16 + v];
                    // The coarse sums are compared at every pixel, whether or not the bin's fine
                    // levels are asked for.
                    ASSERT_EQ(win.coarse(c)[bin], sum) << "R=" << R << " bin " << bin;
                    if (!ask(rng))
                        continue;
                    for (int v = 0; v < 16; ++v)
                        ASSERT_EQ(win.fine(c, bin)[v], want[bin * 16 + v])
                            << "R=" << R << " at (" << x << ", " << y << ") level " << bin * 16 + v;
                }
            }
        });
        // One call per pixel of the area is expected.
        EXPECT_EQ(evaluated, std::int64_t(area.width()) * area.height());
    }
}

TEST(SlidingHistogramBandsTest, LevelWindowsEqualADirectCountUpToTheLargestRadius)
{
    test::CountingPixelPool pool;
    std::mt19937 rng(15);
    for (const int R : {1, 3, 19, LevelWindows::kMaxRadius}) {
        const int w = std::uniform_int_distribution<int>(1, 40)(rng);
        const int h = std::uniform_int_distribution<int>(1, 30)(rng);
        PixelBuffer in = test::randomPixels(rng, w, h, ColorModeRGB8());
        // A level every window row shares, so that a column's count reaches 2R + 1.
        for (int y = 0; y < h; ++y)
            in.at(0, y)[1] = 200;
        ImagePtr image = Image::createAtOrigin(pool, {w, h}, ColorModeRGB8());
        // Filled after the shared level is written, because the wanted counts come from in and the
        // two must agree.
        test::fillImage(*image, in);
        const int x0 = std::uniform_int_distribution<int>(0, w - 1)(rng);
        const int y0 = std::uniform_int_distribution<int>(0, h - 1)(rng);
        const Rect area{x0, y0, std::uniform_int_distribution<int>(x0 + 1, w)(rng),
                        std::uniform_int_distribution<int>(y0 + 1, h)(rng)};
        std::int64_t evaluated = 0;
        LevelWindows::run(*image, area, R, [&](std::int32_t x, std::int32_t y, const LevelWindows& win) {
            ++evaluated;
            for (int c = 0; c < 3; ++c) {
                const std::vector<std::int32_t> want = clampedCount(in, x, y, c, R);
                for (int v = 0; v < 256; ++v)
                    ASSERT_EQ(win.levels(c)[v], want[v]) << "R=" << R << " at (" << x << ", " << y << ") level " << v;
            }
        });
        EXPECT_EQ(evaluated, std::int64_t(area.width()) * area.height());
    }
}

TEST(SlidingHistogramBandsTest, CornerPixelCountsOncePerClampedPosition)
{
    test::CountingPixelPool pool;
    PixelBuffer in(4, 3);
    in.at(0, 0)[0] = 9;
    ImagePtr image = Image::createAtOrigin(pool, {4, 3}, ColorModeRGB8());
    test::fillImage(*image, in);
    RunSmallStorage<1> st(1);
    // With radius 2 at the corner, the column offsets -2, -1 and 0 clamp to column 0 and the same
    // rows clamp to row 0, so the pixel counts 3 x 3 = 9 times. The index 9 is its level, the
    // second 9 its count.
    runBands(st, *image, {0, 0, 1, 1}, 2, [&](std::int32_t, std::int32_t, int) { EXPECT_EQ(st.hist(0, 0)[9], 9); });
    EXPECT_EQ(RunSmallStorage<5>::name(), "RunSmallStorage<5>");
    EXPECT_EQ(RunStorage::name(), "RunStorage");
}

} // namespace
} // namespace hm

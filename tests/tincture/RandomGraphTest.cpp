// Random graphs of image-source, copy, named-source and scale nodes over random image
// sizes, run on a pool of several workers and compared pixel for pixel with a plain
// single-threaded computation of the same chain.  Fixed seeds: every failure repeats.

#include "tincture/CountingPixelPool.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunGraph.h"
#include "tincture/nodes/filter/ScaleReference.h"

#include "tincture/Image.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/Scale.h"
#include "util/fj/ForkJoinPool.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

namespace hm {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kMaxArea = 250'000;  // the sanitizers run the same cases, only smaller
constexpr int kMaxSide = 2500;
#else
constexpr long kMaxArea = 2'000'000;
constexpr int kMaxSide = 4000;
#endif
// Case n is seeded with 1000 + n, so the seeds run from 1000 to 1035.
constexpr int kCases = 36;

struct Shape {
    int w, h;
};

// Both ends are included, and lo must not exceed hi. The distribution is built afresh for each
// call, so rng holds the only state that carries over.
int uniform(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Tiny, long and thin, moderate, or large on one side.
Shape randomShape(std::mt19937& rng)
{
    Shape s{1, 1};
    switch (uniform(rng, 0, 3)) {
    case 0:
        s = {uniform(rng, 1, 3), uniform(rng, 1, 3)};
        break;
    case 1:
        s = {uniform(rng, 1000, kMaxSide), uniform(rng, 1, 8)};
        break;
    case 2:
        s = {uniform(rng, 100, 900), uniform(rng, 100, 900)};
        break;
    default:
        s = {uniform(rng, 1500, kMaxSide), uniform(rng, 20, 400)};
        break;
    }
    if (uniform(rng, 0, 1))
        std::swap(s.w, s.h);
    // The cap comes after the swap, so it uses the final width, and only the height gives way.
    // With kMaxArea at 250,000, a 900 x 900 shape becomes 900 x 277.
    s.h = static_cast<int>(std::max<long>(1, std::min<long>(s.h, kMaxArea / s.w)));
    return s;
}

// A new size for a scale: reduce, enlarge (by up to 3) or keep, per axis.
Shape scaledShape(std::mt19937& rng, Shape from)
{
    // The input v is at least 1 and at most kMaxSide, and so is each result, which keeps every
    // range below valid. A side under 7 makes v / 7 zero, hence the max with 1. In the default
    // case, v = 100 draws from 100 to 252.
    auto axis = [&](int v) {
        switch (uniform(rng, 0, 4)) {
        case 0:
            return v;
        case 1:
            return uniform(rng, 1, v);
        case 2:
            return uniform(rng, 1, std::max(1, v / 7));
        case 3:
            return std::min(kMaxSide, v * uniform(rng, 2, 3));  // whole factors: positions on tile edges
        default:
            return uniform(rng, v, std::min(kMaxSide, v * 5 / 2 + 2));
        }
    };
    Shape s{axis(from.w), axis(from.h)};
    // Two axes enlarged together can pass the area limit: 4000 x 4000 is cut to 4000 x 500 when
    // kMaxArea is 2,000,000.
    s.h = static_cast<int>(std::max<long>(1, std::min<long>(s.h, kMaxArea / s.w)));
    return s;
}

Point randomMultiplier(std::mt19937& rng)
{
    const Point m[] = {{1, 1}, {2, 1}, {1, 3}, {2, 2}};
    return m[uniform(rng, 0, 3)];
}

class RandomGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool = boost::make_shared<util::fj::ForkJoinPool>(6);
        pool->startWorkers();
    }
    void TearDown() override { pool->terminate(); }

    // Terminated in TearDown, before either member is destroyed; pixels, declared last, is then
    // destroyed first.
    boost::shared_ptr<util::fj::ForkJoinPool> pool;
    test::CountingPixelPool pixels;
};

TEST_F(RandomGraphTest, EveryPixelMatchesTheSingleThreadedReference)
{
    for (int n = 0; n < kCases; ++n) {
        // A fresh generator per case lets case n be repeated without the cases before it. The
        // order of draws is part of the case: a draw added or moved changes what follows it.
        std::mt19937 rng(1000 + n);
        const ColorMode cm = uniform(rng, 0, 1) ? ColorModeRGB16() : ColorModeRGB8();
        const Shape in = randomShape(rng);
        // Starts as the input pixels and is then taken through the same scales as the graph, so it
        // ends as the wanted output.
        test::PixelBuffer expected = test::randomPixels(rng, in.w, in.h, cm);
        ImagePtr image = Image::createAtOrigin(pixels, {in.w, in.h}, cm, randomMultiplier(rng));
        test::fillImage(*image, expected);

        std::ostringstream recipe;
        recipe << "case " << n << " " << cm << " " << in.w << "x" << in.h;
        test::GraphRun run;
        PixelNodePtr node = boost::make_shared<ImageNode>(image);
        const bool namedInput = uniform(rng, 0, 2) == 0;
        if (namedInput) {
            // The real node goes into the map and the chain goes on from a node that knows only
            // the name, so the run has to join the two.
            run.namedSources["IN"] = node;
            node = makeSourceNamed("IN");
            recipe << " named(IN)";
        }
        const int steps = uniform(rng, 1, 5);
        // Takes effect only below steps - 1. With 5 steps the draw is 0 to 15 and 0 to 3 count, so
        // 4 in 16; with a single step it never does.
        const int namedAt = uniform(rng, 0, 3 * steps);  // sometimes a named node mid-chain
        Shape size = in;
        for (int i = 0; i < steps; ++i) {
            if (uniform(rng, 0, 1)) {
                node = boost::make_shared<Copy>("copy" + std::to_string(i), node);
                recipe << " copy";
            } else {
                size = scaledShape(rng, size);
                node = boost::make_shared<Scale>(ScaleParams{"SC" + std::to_string(i), size.w, size.h}, node);
                // Scaled step by step from the previous result, not once from the input, because
                // each step's rounding feeds the next. A copy leaves both expected and size alone.
                expected = test::referenceScale(expected, size.w, size.h);
                recipe << " scale(" << size.w << "x" << size.h << ")";
            }
            if (i == namedAt && i + 1 < steps) {
                run.namedSources["MID"] = node;
                node = makeSourceNamed("MID");
                recipe << " named(MID)";
            }
        }
        if (uniform(rng, 0, 2) == 0) {
            run.resultImage = Image::createAtOrigin(pixels, {size.w, size.h}, cm, randomMultiplier(rng));
            recipe << " into result image";
        }
        SCOPED_TRACE(recipe.str());

        // Declared outside the macro, whose statement has a scope of its own. A failed ASSERT
        // returns from the test body, so later cases do not run.
        ImagePtr result;
        ASSERT_NO_THROW(result = run(*pool, pixels, node));
        ASSERT_TRUE(result);
        if (run.resultImage) {
            EXPECT_EQ(result, run.resultImage);
        }
        EXPECT_EQ(run.progress.first, run.progress.second);
        const test::PixelBuffer actual = test::pixelsOf(*result);
        // Sizes must agree before the comparison below: std::mismatch is given no end for expected
        // and would read past a shorter buffer.
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        const auto mismatch = std::mismatch(actual.samples.begin(), actual.samples.end(), expected.samples.begin());
        if (mismatch.first != actual.samples.end()) {
            const std::size_t i = static_cast<std::size_t>(mismatch.first - actual.samples.begin());
            // Three samples per pixel, row after row. At width 100, sample index 3005 is pixel
            // 1001, reported as (1,10) sample 2.
            const std::size_t pixel = i / 3;
            FAIL() << "pixel (" << pixel % actual.width << "," << pixel / actual.width << ") sample " << i % 3
                   << ": " << *mismatch.first << " instead of " << *mismatch.second;
        }

        // A graph is cloned per run: running it again gives the same image.
        if (n % 6 == 0 && !run.resultImage) {
            // The same run object serves again, so its named sources must still be usable after
            // the first run. The temporary image pointer lives until pixelsOf has returned.
            const test::PixelBuffer again = test::pixelsOf(*run(*pool, pixels, node));
            EXPECT_TRUE(again.samples == actual.samples);
        }
    }
}

} // namespace
} // namespace hm

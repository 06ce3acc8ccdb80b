/*
 * Tests the scaler at three levels: the tables of source boxes that ScaleContext builds, the
 * kernel Scale::run over one tile that covers the whole destination, and full graph runs in which
 * the engine cuts the output into tiles. The kernel and the engine must equal referenceScale
 * sample for sample, with no tolerance. The fixture carries a PixelBuffer into pool-backed images
 * and back, and the random inputs use fixed seeds so that a failure repeats.
 */
#include "tincture/CountingPixelPool.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunGraph.h"
#include "tincture/nodes/filter/ScaleReference.h"

#include "tincture/BackedTile.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/Scale.h"
#include "tincture/nodes/filter/ScaleContext.h"
#include "util/fj/ForkJoinPool.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace hm {
namespace {

using test::PixelBuffer;

struct Size {
    int w, h;
};

// kernel and runScale turn the same input into the same output by two routes. A size that passes
// through kernel but fails through runScale points at the tiling or at the identified source
// tiles, not at the arithmetic.
class ScaleTest : public test::FilterGraphTest {
protected:
    ImagePtr imageOf(const PixelBuffer& b, const ColorMode& cm)
    {
        ImagePtr image = Image::createAtOrigin(pixels, {b.width, b.height}, cm);
        test::fillImage(*image, b);
        return image;
    }

    // The kernel alone: the whole destination as one tile.
    PixelBuffer kernel(const PixelBuffer& src, Size dst, const ColorMode& cm)
    {
        ImagePtr source = imageOf(src, cm);
        // The destination rectangle comes first and the source's second. Both are plain
        // rectangles, so a swap would compile and turn a reduction into an enlargement.
        const ScaleContext c({0, 0, dst.w, dst.h}, source->bounds());
        // The tile's rectangle must be the one the context was built for. The id is arbitrary, as
        // no graph takes part here.
        BackedTile tile(pixels, TileId(1, 0), {0, 0, dst.w, dst.h}, cm);
        // Whatever is not RGB8 takes the 16-bit branch, so callers may pass only the two RGB
        // modes.
        if (cm == ColorModeRGB8())
            Scale::run<RGB8>(c, *source, tile);
        else
            Scale::run<RGB16>(c, *source, tile);
        ImagePtr out = Image::createAtOrigin(pixels, {dst.w, dst.h}, cm);
        out->copyFrom(tile);
        return test::pixelsOf(*out);
    }

    // Takes a node and not a buffer, so that a test can put another filter between the image and
    // the scaler.
    PixelBuffer runScale(const PixelNodePtr& source, Size dst)
    {
        auto scale = boost::make_shared<Scale>(ScaleParams{"SC", dst.w, dst.h}, source);
        return test::pixelsOf(*test::GraphRun{}(*pool, pixels, scale));
    }
};

// The channels have different slopes, and the values wrap at 256 to fit 8 bits: pixel (30, 0) at
// scale 1 holds 300 % 256 = 44, then 0, then 30.
PixelBuffer gradient(int w, int h, std::uint32_t scale = 1)
{
    PixelBuffer b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            b.at(x, y)[0] = std::uint32_t(x * 10 + y) * scale % 256;
            b.at(x, y)[1] = std::uint32_t(y * 7) * scale % 256;
            b.at(x, y)[2] = std::uint32_t(x + y) * scale % 256;
        }
    return b;
}

// Factors are source over destination, so a factor above 1 shrinks. 200 x 50 to 100 x 100 has the
// factors 2 and 0.5, and the single mode kReduce then holds for the rows too, although they grow.
TEST(ScaleContextTest, ModeAndFactors)
{
    struct Case {
        Size src, dst;
        int mode;
    } cases[] = {
        {{300, 200}, {300, 200}, ScaleContext::kSame},
        {{600, 400}, {300, 200}, ScaleContext::kReduce},
        {{200, 50}, {100, 100}, ScaleContext::kReduce},   // the x factor decides
        {{50, 200}, {100, 100}, ScaleContext::kEnlarge},  // narrower but taller
        {{300, 400}, {300, 200}, ScaleContext::kReduce},  // x factor 1: y decides
        {{300, 100}, {300, 200}, ScaleContext::kEnlarge},
    };
    for (const Case& c : cases) {
        const ScaleContext ctx({0, 0, c.dst.w, c.dst.h}, {0, 0, c.src.w, c.src.h});
        EXPECT_EQ(ctx.mode, c.mode) << c.src.w << "x" << c.src.h << " -> " << c.dst.w << "x" << c.dst.h;
        EXPECT_FLOAT_EQ(ctx.xFactor, float(c.src.w) / c.dst.w);
        EXPECT_FLOAT_EQ(ctx.yFactor, float(c.src.h) / c.dst.h);
    }
}

TEST(ScaleContextTest, BoxesRoundHalfAwayAndAreNeverEmpty)
{
    // Reducing by 1.5: boxes of 2, 1, 2, 1 columns.
    const ScaleContext down({0, 0, 4, 4}, {0, 0, 6, 6});
    // The positions 0, 1.5, 3, 4.5 and 6 round to 0, 2, 3, 5 and 6. Each box ends, exclusively,
    // where the next begins, so no source column is dropped or counted twice.
    const std::vector<std::pair<int, int>> expected = {{0, 2}, {2, 3}, {3, 5}, {5, 6}};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(down.columns[x].begin, expected[x].first) << x;
        EXPECT_EQ(down.columns[x].end, expected[x].second) << x;
    }

    // Enlarging by 2: columns 2k - 1 and 2k read k; the last one would read one past the end.
    const ScaleContext up({0, 0, 8, 8}, {0, 0, 4, 4});
    // With factor 0.5, column 1 is at 0.5 and reads 1, column 2 is at 1 and reads 1 as well.
    // Column 7 is at 3.5, which rounds to 4 and is held at 3, the last column.
    const int reads[] = {0, 1, 1, 2, 2, 3, 3, 3};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(up.columns[x].begin, reads[x]) << x;
        EXPECT_EQ(up.columns[x].end, reads[x] + 1) << x;
    }

    // 200 x 50 to 100 x 100 reduces, so rows get boxes of 0 or 1 source rows: each holds one.
    const ScaleContext mixed({0, 0, 100, 100}, {0, 0, 200, 50});
    // Row 0 spans 0 to 1, but row 1 spans 1 to 1 and would leave nothing to divide by. Row 99 is
    // at 49.5, which rounds to 50 and has to be pulled back to 49.
    for (int y = 0; y < 100; ++y) {
        EXPECT_EQ(mixed.rows[y].end - mixed.rows[y].begin, 1) << y;
        EXPECT_LT(mixed.rows[y].begin, 50) << y;
    }
}

// An output pixel needs at least one source pixel, so a source of width 0 cannot fill a 5 x 5
// destination. With an empty destination nothing is read, and the empty source is accepted.
TEST(ScaleContextTest, EmptySourceWithOutputIsRefused)
{
    EXPECT_THROW(ScaleContext({0, 0, 5, 5}, {0, 0, 0, 7}), std::logic_error);
    EXPECT_NO_THROW(ScaleContext({0, 0, 0, 0}, {0, 0, 0, 0}));
}

TEST_F(ScaleTest, ReduceByTwoIsTheTruncatedMeanOfEachBox)
{
    PixelBuffer src(4, 2);
    const std::uint32_t values[2][4] = {{0, 1, 10, 20}, {2, 4, 250, 251}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                src.at(x, y)[c] = values[y][x] + c;
    const PixelBuffer out = kernel(src, {2, 1}, ColorModeRGB8());
    // The sum 7 over 4 pixels gives 1, where rounding would give 2. The second box sums to 531 and
    // gives 132, not 133. The offset c per channel exposes a kernel that mixes channels.
    EXPECT_EQ(out.at(0, 0)[0], (0u + 1 + 2 + 4) / 4);
    EXPECT_EQ(out.at(1, 0)[0], (10u + 20 + 250 + 251) / 4);
    EXPECT_EQ(out.at(1, 0)[2], (12u + 22 + 252 + 253) / 4);
}

TEST_F(ScaleTest, ShrinkingOneAxisWhileGrowingTheOther)
{
    // x halves, y triples: every output pixel is the mean of two neighbours of its row.
    PixelBuffer src(4, 1);
    // The second pair averages 150.5 and must truncate to 150. The y factor is 1/3, so row 2 is at
    // 0.67, which rounds to 1 and is held at row 0, the only one.
    const std::uint32_t row[] = {10, 20, 100, 201};
    for (int x = 0; x < 4; ++x)
        src.at(x, 0)[0] = src.at(x, 0)[1] = src.at(x, 0)[2] = row[x];
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer out = kernel(src, {2, 3}, cm);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(out.at(0, y)[0], 15u) << y;
            EXPECT_EQ(out.at(1, y)[0], 150u) << y;
        }
    }
}

// The sizes cover a single source pixel, uneven factors, an unchanged size and axes that go
// opposite ways. In 50 x 200 to 100 x 100 the x factor 0.5 selects copying, so the rows shrink by
// skipping: output row y is source row 2y.
TEST_F(ScaleTest, KernelMatchesTheReference)
{
    struct Case {
        Size src, dst;
    } cases[] = {
        {{1, 1}, {1, 1}},     {{1, 1}, {5, 3}},   {{7, 5}, {1, 1}},     {{6, 6}, {4, 4}},
        {{4, 4}, {8, 8}},     {{5, 3}, {13, 7}},  {{13, 7}, {5, 3}},    {{200, 50}, {100, 100}},
        {{50, 200}, {100, 100}}, {{9, 2}, {3, 11}}, {{3, 11}, {9, 2}},  {{10, 10}, {10, 10}},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases)
        for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
            const PixelBuffer src = test::randomPixels(rng, c.src.w, c.src.h, cm);
            EXPECT_EQ(kernel(src, c.dst, cm).samples, test::referenceScale(src, c.dst.w, c.dst.h).samples)
                << c.src.w << "x" << c.src.h << " -> " << c.dst.w << "x" << c.dst.h << " " << cm;
        }
}

TEST_F(ScaleTest, LargeBoxesDoNotOverflow16BitSums)
{
    // 160000 pixels of full scale: a 32-bit sum would wrap.
    PixelBuffer src(400, 400);
    // The sum is 160000 * 32768 = 5242880000, above 2^32. Wrapped to 32 bits it would be
    // 947912704, and the mean would come out as 5924.
    std::fill(src.samples.begin(), src.samples.end(), 0x8000u);
    const PixelBuffer out = kernel(src, {1, 1}, ColorModeRGB16());
    EXPECT_EQ(out.at(0, 0)[0], 0x8000u);
    EXPECT_EQ(out.at(0, 0)[2], 0x8000u);
}

// Widths such as 257 and 513 leave a last tile one pixel wide beside the 256-pixel ones. In 1400 x
// 1000 to 100 x 70 a single output tile reads all 1.4 million source pixels.
TEST_F(ScaleTest, EngineRunMatchesTheReference)
{
    struct Case {
        Size src, dst;
        bool viaCopy;  // the source then holds no samples of its own
    } cases[] = {
        {{600, 300}, {250, 130}, false}, {{300, 200}, {700, 450}, false}, {{513, 257}, {513, 257}, false},
        {{1, 1}, {300, 260}, false},     {{800, 20}, {30, 900}, false},   {{20, 800}, {900, 30}, true},
        {{700, 530}, {260, 600}, true},  {{257, 300}, {770, 900}, true},
        // Tiles that read so much of the source that their rows are split into bands.
        {{1400, 1000}, {100, 70}, false}, {{1100, 900}, {90, 300}, true},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases)
        for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
            const PixelBuffer src = test::randomPixels(rng, c.src.w, c.src.h, cm);
            PixelNodePtr source = boost::make_shared<ImageNode>(imageOf(src, cm));
            if (c.viaCopy)
                source = boost::make_shared<Copy>("copy", source);
            EXPECT_EQ(runScale(source, c.dst).samples, test::referenceScale(src, c.dst.w, c.dst.h).samples)
                << c.src.w << "x" << c.src.h << " -> " << c.dst.w << "x" << c.dst.h << " " << cm;
        }
}

TEST_F(ScaleTest, IdentificationCoversEveryPixelTheTileReads)
{
    // Enlarging 300 -> 600: output tile 1 (x 256..511) reads source column
    // roundHalfAway(511 * 0.5) = 256, which lies in source tile 1, past the scaled rectangle.
    auto source = boost::make_shared<ImageNode>(imageOf(gradient(300, 10), ColorModeRGB8()));
    auto scale = boost::make_shared<Scale>(ScaleParams{"SC", 600, 20}, source);
    NodeGraph graph("g", scale);
    GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
    // Goes only as far as the dependencies: the nodes are numbered, preflight runs, then Scale is
    // asked which source tiles it needs. The node ids below belong to this context.
    ctx->enumerateNodes(graph);
    ctx->preflight(graph);
    const TileDependencyGraph deps = scale->identifySourceTiles(*ctx);
    const int own = scale->nodeId(*ctx);
    const int src = source->nodeId(*ctx);
    const TileDependencies& tile1 = deps.at(TileId(own, 1));
    EXPECT_TRUE(tile1.sources().find(TileId(src, 1)) != nullptr);
    EXPECT_TRUE(tile1.sources().find(TileId(src, 0)) != nullptr);
    // The last column of output tile 0 is 255, at 127.5, which reads source column 128. That is
    // still inside source tile 0, so one dependency is enough.
    EXPECT_EQ(deps.at(TileId(own, 0)).sources().size(), 1u);
}

TEST_F(ScaleTest, DescriptionAndErrors)
{
    auto source = boost::make_shared<ImageNode>(imageOf(gradient(4, 4), ColorModeRGB8()));
    Scale scale(ScaleParams{"SC", 100, 50}, source);
    std::ostringstream text;
    scale.print(text);
    std::ostringstream sourceText;
    source->print(sourceText);
    const std::string s = text.str();
    // The text holds an object address that changes from run to run, so only the start and the
    // part after the address are compared.
    EXPECT_EQ(s.rfind("Scale @0x", 0), 0u) << s;
    EXPECT_NE(s.find(" (\"SC\", 100x50, src=" + sourceText.str() + ")"), std::string::npos) << s;

    // A null source is accepted by the constructor and shows up in the text, whereas a negative
    // size is refused at construction.
    Scale orphan(ScaleParams{"SC", 1, 1}, nullptr);
    std::ostringstream orphanText;
    orphan.print(orphanText);
    EXPECT_NE(orphanText.str().find(", src=(null))"), std::string::npos);

    EXPECT_THROW(Scale(ScaleParams{"SC", -1, 5}, source), std::invalid_argument);
}

TEST_F(ScaleTest, OtherColorModesFailTheRun)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    ImagePtr image = Image::createAtOrigin(pixels, {10, 10}, mask);
    auto scale = boost::make_shared<Scale>(ScaleParams{"SC", 5, 5}, boost::make_shared<ImageNode>(image));
    try {
        test::GraphRun{}(*pool, pixels, scale);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        // The message quotes the checked condition word for word, so rewording that check in Scale
        // breaks this test. The error has to come from the run, as the node is built outside the
        // try.
        EXPECT_NE(std::string(e.what()).find("cm == ColorModeRGB8() || cm == ColorModeRGB16()"), std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace hm

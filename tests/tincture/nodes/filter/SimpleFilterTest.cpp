/*
 * Exercises the framework for per-pixel filters with two small filters of its own, Invert with one
 * source and Mix with two. They supply little more than a row kernel and their text; Mix also
 * stores a context in preflight, which rowState fetches before runRow uses it. Tiling, color mode
 * dispatch, cloning, graph walks and source printing come from the base classes and are what the
 * tests check. The FilterMath tests need no graph.
 */
#include "tincture/CountingPixelPool.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunGraph.h"

#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/NodeGraphVisitor.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "util/fj/ForkJoinPool.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace hm {
namespace {

using test::PixelBuffer;

// Per-pixel filters written against the framework, as the real ones are.
struct InvertParams {
    std::string name;
};

// Passes its own type to the base, which lets the base call the runRow template below without a
// virtual call for each row.
class Invert : public SimpleFilter<Invert, 1>, public HasSimpleNeeds {
public:
    Invert(const InvertParams& p, ConstPixelNodePtr source) : SimpleFilter("Invert", {std::move(source)}), params(p) {}

    void print(std::ostream& os) const override
    {
        os << "Invert(\"" << params.name << "\"";
        printSources(os);
        os << ")";
    }

    // A row holds three samples per pixel side by side, hence width * 3. The subtraction is done
    // in a wider type and cast back; it stays in range as long as no sample exceeds kMax, so in 16
    // bits 0 becomes 32768.
    template <class Px>
    void runRow(const NoRowState&, const Row<Px>& row) const
    {
        for (int i = 0; i < row.width * 3; ++i)
            row.dst[i] = static_cast<typename Px::Sample>(Px::kMax - row.src[0][i]);
    }

    const InvertParams params;
};

// out = (a * weight + b * (100 - weight)) / 100, weight carried in a filter context.
struct MixParams {
    std::string name;
    int weight = 50;
};

struct MixContext {
    int weight;
    int max;
};

class Mix : public SimpleFilter<Mix, 2>, public HasSimpleNeeds {
public:
    Mix(const MixParams& p, ConstPixelNodePtr a, ConstPixelNodePtr b)
        : SimpleFilter("Mix", {std::move(a), std::move(b)}), params(p)
    {
    }

    void print(std::ostream& os) const override
    {
        os << "Mix(\"" << params.name << "\", weight=" << params.weight;
        printSources(os);
        os << ")";
    }

    // The context has to be stored here, before any row runs, because rowState only looks it up.
    // This override replaces the inherited preflight, so it must call simplePreflight itself.
    void preflight(GraphRunnerContext& ctx) const override
    {
        // The lambda gets a value of the pixel type only to carry that type, from which kMax is
        // taken. The text, with its leading space, ends up in the panic message, as in "Mix
        // preflight can't handle the color mode 5".
        dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
            rememberContext(ctx, boost::make_shared<const MixContext>(MixContext{params.weight, decltype(px)::kMax}));
        });
        simplePreflight(ctx);
    }

    // The return type must match the first parameter of runRow. Holding a shared pointer keeps the
    // context alive while the rows use it.
    template <class Px>
    boost::shared_ptr<const MixContext> rowState(GraphRunnerContext& ctx) const
    {
        return contextOf<MixContext>(ctx);
    }

    // The two weights add up to 100, so the sum is at most kMax * 100 = 3276800 in 16 bits and
    // fits an int. The division truncates: 200 and 55 at weight 30 give 9850 / 100 = 98.
    template <class Px>
    void runRow(const boost::shared_ptr<const MixContext>& c, const Row<Px>& row) const
    {
        for (int i = 0; i < row.width * 3; ++i)
            row.dst[i] = static_cast<typename Px::Sample>(
                (row.src[0][i] * c->weight + row.src[1][i] * (100 - c->weight)) / 100);
    }

    const MixParams params;
};

class SimpleFilterTest : public test::FilterGraphTest {
protected:
    boost::shared_ptr<ImageNode> source(const PixelBuffer& b, const ColorMode& cm)
    {
        ImagePtr image = Image::createAtOrigin(pixels, {b.width, b.height}, cm);
        test::fillImage(*image, b);
        return boost::make_shared<ImageNode>(image);
    }
};

TEST(FilterMathTest, RoundHalfAway)
{
    // 0.49999997 lies below one half, but adding 0.5 in single precision yields exactly 1.
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign of a zero result is left open. NaN must
    // give 0.
    const std::pair<float, float> cases[] = {
        {0.5f, 1.0f},   {-0.5f, -1.0f}, {2.4999f, 2.0f}, {2.5f, 3.0f},        {-2.5f, -3.0f},
        {0.0f, 0.0f},   {-0.0f, 0.0f},  {1e9f, 1e9f},    {0.49999997f, 1.0f},  // the float sum rounds up
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(roundHalfAway(x), expected) << x;
}

TEST(FilterMathTest, Level8To16)
{
    // This is not plain scaling by 32768 / 255, which would put 128 at 16448.25 and never reach
    // 16449 by rounding. Full scale has to map to full scale, 255 to 32768.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 128}, {128, 16449}, {255, 32768}};
    for (const auto& [v, expected] : cases)
        EXPECT_EQ(level8To16(v), expected) << v;
}

TEST(FilterMathTest, ExpandAndClip)
{
    const Rect clip{0, 0, 600, 300};
    // The first rectangle grows to -10 at the top and is cut back to 0, while its other three
    // sides move by the full 10. The second is cut at the right and the bottom, where 610 and 310
    // exceed the clip.
    EXPECT_EQ(expandAndClip({-10, -10, 10, 10}, {256, 0, 512, 256}, clip), (Rect{246, 0, 522, 266}));
    EXPECT_EQ(expandAndClip({-10, -10, 10, 10}, {512, 256, 600, 300}, clip), (Rect{502, 246, 600, 300}));
    // Wholly outside: empty, on the clip's edge, never inverted.
    const Rect outside = expandAndClip({0, 0, 0, 0}, {700, 400, 800, 500}, clip);
    // Taking the larger left and the smaller right edge alone would give 700 and 600, a rectangle
    // of negative width.
    EXPECT_TRUE(outside.empty());
    EXPECT_EQ(outside, (Rect{600, 300, 600, 300}));
}

TEST_F(SimpleFilterTest, RowKernelsRunOverEveryTileInBothModes)
{
    std::mt19937 rng(3);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const PixelBuffer in = test::randomPixels(rng, 600, 300, cm);
        auto a = source(in, cm);
        auto inverted = boost::make_shared<Invert>(InvertParams{"inv"}, a);
        // A diamond: Mix reads the image directly and through Invert.
        auto mix = boost::make_shared<Mix>(MixParams{"mix", 30}, a, inverted);
        const PixelBuffer out = test::pixelsOf(*test::GraphRun{}(*pool, pixels, mix));
        ASSERT_EQ(out.width, 600);
        for (std::size_t i = 0; i < in.samples.size(); ++i) {
            const std::uint32_t v = in.samples[i];
            // The same formula as Mix, with the inverted sample as its second source. The
            // truncation has to match as well, since the comparison is exact.
            const std::uint32_t expected = (v * 30 + (cm.maxValue - v) * 70) / 100;
            // ASSERT stops at the first wrong sample; the image has 540000 of them, and a broken
            // kernel would otherwise report nearly each one.
            ASSERT_EQ(out.samples[i], expected) << "sample " << i << " " << cm;
        }
    }
}

TEST_F(SimpleFilterTest, OtherColorModesRaiseTheFilterPanic)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    ImagePtr image = Image::createAtOrigin(pixels, {10, 10}, mask);
    auto a = boost::make_shared<ImageNode>(image);
    // Invert does not look at the color mode in a preflight of its own, so its panic carries the
    // bare filter name. Mix dispatches on the mode in preflight and fails there already, which its
    // message shows.
    const std::string run = failureOf(boost::make_shared<Invert>(InvertParams{"inv"}, a));
    EXPECT_NE(run.find("PANIC at "), std::string::npos) << run;
    EXPECT_NE(run.find(": Invert can't handle the color mode 5"), std::string::npos) << run;
    const std::string preflight = failureOf(boost::make_shared<Mix>(MixParams{"mix"}, a, a));
    EXPECT_NE(preflight.find(": Mix preflight can't handle the color mode 5"), std::string::npos) << preflight;
}

// Records the order of enter and visit; refuses to enter nodes of one id.
struct RecordingVisitor : NodeGraphVisitor {
    std::string refuse;
    std::vector<std::string> trace;
    // A false result ends the walk at this node: its sources are not entered, and the node itself
    // is not visited.
    bool enter(PixelNode& n) override
    {
        trace.push_back("enter " + n.id());
        return n.id() != refuse;
    }
    void visit(PixelNode& n) override { trace.push_back("visit " + n.id()); }
};

// A node is entered before its sources and visited after them. The walk keeps no record of nodes
// already seen, so the image shared by Mix and Invert appears twice in the trace.
TEST_F(SimpleFilterTest, AcceptWalksSourcesInOrderUnlessEnterRefuses)
{
    const PixelBuffer in(4, 4);
    auto a = source(in, ColorModeRGB8());
    auto inverted = boost::make_shared<Invert>(InvertParams{"inv"}, a);
    auto mix = boost::make_shared<Mix>(MixParams{"mix"}, a, inverted);

    RecordingVisitor all;
    mix->accept(all);
    const std::vector<std::string> expected = {"enter mix",       "enter ImageNode", "visit ImageNode", "enter inv",
                                               "enter ImageNode", "visit ImageNode", "visit inv",       "visit mix"};
    EXPECT_EQ(all.trace, expected);

    RecordingVisitor refusing;
    refusing.refuse = "mix";
    mix->accept(refusing);
    EXPECT_EQ(refusing.trace, std::vector<std::string>{"enter mix"});
}

TEST_F(SimpleFilterTest, CloneCopiesParametersAndKeepsSharing)
{
    auto a = source(PixelBuffer(4, 4), ColorModeRGB8());
    auto inverted = boost::make_shared<Invert>(InvertParams{"inv"}, a);
    // The weight differs from the default 50, so a clone that lost its parameters would be
    // noticed.
    auto mix = boost::make_shared<Mix>(MixParams{"mix", 42}, a, inverted);
    auto copy = boost::dynamic_pointer_cast<Mix>(mix->clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), mix.get());
    EXPECT_EQ(copy->params.weight, 42);
    EXPECT_EQ(copy->id(), "mix");
    EXPECT_EQ(copy->typeName(), "Mix");
    // Sources count from 0 here, so this is the Invert. The clone must own copies of the whole
    // graph below it, not point into the original.
    auto copiedInvert = boost::dynamic_pointer_cast<const Invert>(copy->source(1));
    ASSERT_TRUE(copiedInvert);
    EXPECT_NE(copiedInvert.get(), inverted.get());
    EXPECT_NE(copy->source(0).get(), a.get());
    EXPECT_EQ(copy->source(0).get(), copiedInvert->source(0).get());  // the shared source cloned once
}

TEST_F(SimpleFilterTest, DescriptionDotEdgesAndMissingSources)
{
    auto a = source(PixelBuffer(4, 4), ColorModeRGB8());
    auto inverted = boost::make_shared<Invert>(InvertParams{"inv"}, a);
    Mix mix(MixParams{"mix", 7}, inverted, nullptr);
    std::ostringstream text;
    mix.print(text);
    std::ostringstream imageText;
    a->print(imageText);
    // A single source is labelled src, while two are numbered from 1. A missing one is printed as
    // null, and the edge list below leaves it out.
    EXPECT_EQ(text.str(), "Mix(\"mix\", weight=7, src1=Invert(\"inv\", src=" + imageText.str() + "), src2=(null))");

    std::ostringstream dot;
    mix.printDotEdges(dot);
    EXPECT_EQ(dot.str(), mix.dotId() + " -> " + inverted->dotId() + "\n");

    Invert orphan(InvertParams{"lost"}, nullptr);
    GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
    try {
        // Building a filter with a null source is allowed; the error comes when the source is
        // needed. The message counts sources from 1, unlike source().
        orphan.bounds(*ctx);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("source 1 of Invert \"lost\" is missing"), std::string::npos) << e.what();
    }
}

TEST_F(SimpleFilterTest, AdjacentIdentificationGrowsAndClipsEachTile)
{
    auto a = source(PixelBuffer(600, 300), ColorModeRGB8());  // 3 x 2 tiles
    auto inverted = boost::make_shared<Invert>(InvertParams{"inv"}, a);
    NodeGraph graph("g", inverted);
    GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
    ctx->enumerateNodes(graph);
    ctx->preflight(graph);
    const int own = inverted->nodeId(*ctx);
    const int src = a->nodeId(*ctx);

    // Gathers the indices of the source tiles one output tile depends on, and checks that each
    // entry names the image node. The set drops order and duplicates, so neither is tested.
    auto sourcesOf = [&](const TileDependencyGraph& g, int tile) {
        std::set<int> s;
        for (const TileSource& e : g.at(TileId(own, tile)).sources().entries()) {
            EXPECT_EQ(e.tileId.node(), src);
            s.insert(e.tileId.index());
        }
        return s;
    };
    const TileDependencyGraph simple = inverted->identifySourceTiles(*ctx);
    const TileDependencyGraph none = NeedsAdjacentTiles::identifyAdjacentTiles(*ctx, *inverted, *a, {0, 0, 0, 0});
    const TileDependencyGraph some = NeedsAdjacentTiles::identifyAdjacentTiles(*ctx, *inverted, *a, {-10, -10, 10, 10});
    // 900 exceeds both the width and the height of the image, so each tile must depend on all six.
    const TileDependencyGraph all = NeedsAdjacentTiles::identifyAdjacentTiles(*ctx, *inverted, *a, {-900, -900, 900, 900});
    ASSERT_EQ(simple.size(), 6u);
    ASSERT_EQ(none.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sourcesOf(none, i), std::set<int>{i});
        EXPECT_EQ(sourcesOf(simple, i), std::set<int>{i});
        EXPECT_EQ(sourcesOf(all, i), (std::set<int>{0, 1, 2, 3, 4, 5}));
    }
    // Tiles are numbered row by row, 0 to 2 above 3 to 5. Tile 0 grows to 266 on the right and at
    // the bottom and so touches 1, 3 and 4. Tile 4 becomes 246 to 522 by 246 to 300, which reaches
    // all six.
    EXPECT_EQ(sourcesOf(some, 0), (std::set<int>{0, 1, 3, 4}));
    EXPECT_EQ(sourcesOf(some, 2), (std::set<int>{1, 2, 4, 5}));  // clipped at the right edge
    EXPECT_EQ(sourcesOf(some, 4), (std::set<int>{0, 1, 2, 3, 4, 5}));
}

} // namespace
} // namespace hm

/*
 * Drives a GraphRunnerContext by hand, without an engine or worker threads, and checks what it
 * keeps for a run: node numbers, images, mementos, named sources and the tile graph. The calls
 * follow the order of a real run: named sources first, then enumerateNodes, preflight,
 * buildTileGraph and freeze, and tile tasks only after that. Several refusals are recognised by
 * the text of the failed condition, so rewording such a condition in the context breaks these
 * tests.
 */
#include "MessageOf.h"
#include "GraphTestNode.h"

#include "tincture/MallocBufferAllocator.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/nodes/filter/AutoLevels.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/Histogram.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>

namespace hm {
namespace {

using test::messageOf;

using test::GraphTestNode;
using test::makeTestNode;

class GraphRunnerContextTest : public ::testing::Test {
protected:
    // Makes a node without sources. Its bounds are set by hand because there is no source to take
    // them from, and it gets no image, since these tests need only the tile geometry.
    boost::shared_ptr<GraphTestNode> sized(const std::string& name, Rect r)
    {
        auto n = makeTestNode(name);
        n->ownBounds = r;
        return n;
    }

    // Declared before ctx: members are destroyed in reverse order, so the pool outlives the
    // fixture's hold on the context built over it.
    MallocBufferAllocator pool;
    GraphRunnerContextPtr ctx{new GraphRunnerContext(pool)};
};

// The walk numbers a node before its sources and takes the sources in order. Here shared is
// reached through left and becomes 3; meeting it again through right gives it no second number, so
// right is 4.
TEST_F(GraphRunnerContextTest, NumbersNodesFromOneInWalkOrder)
{
    auto shared = sized("shared", {0, 0, 10, 10});
    auto left = makeTestNode("left", {shared});
    auto right = makeTestNode("right", {shared});
    auto root = makeTestNode("root", {left, right});
    NodeGraph graph("g", root);
    ctx->enumerateNodes(graph);
    EXPECT_EQ(ctx->nodeIdFor(*root), 1);
    EXPECT_EQ(ctx->nodeIdFor(*left), 2);
    EXPECT_EQ(ctx->nodeIdFor(*shared), 3);
    EXPECT_EQ(ctx->nodeIdFor(*right), 4);
    // Asking again for a numbered node returns the number it has, not a fifth one.
    EXPECT_EQ(ctx->establishNodeId(*left), 2);
    // Only the node part of the id decides: tile 7 does not exist in a 10 x 10 node, yet node 3 is
    // found.
    EXPECT_EQ(ctx->nodeFor(TileId(3, 7)), shared);
    // A numbered node without an image yields null, while a node that was never numbered is an
    // error, as the stranger below shows.
    EXPECT_EQ(ctx->getImage(*shared), ImagePtr());

    auto stranger = sized("stranger", {0, 0, 1, 1});
    EXPECT_NE(messageOf([&] { ctx->getImage(*stranger); }).find("i != nodeIds.end() node=0x"), std::string::npos);
    EXPECT_THROW(ctx->nodeFor(TileId(40, 0)), std::out_of_range);
}

TEST_F(GraphRunnerContextTest, ImagesMementosAndNamedSources)
{
    auto a = sized("a", {0, 0, 300, 200});
    ctx->establishNodeId(*a);
    EXPECT_TRUE(ctx->memento(*a).empty());
    ctx->remember(*a, boost::any(1));
    // The later memento replaces the earlier one, even with a value of another type.
    ctx->remember(*a, boost::any(std::string("second")));
    EXPECT_EQ(boost::any_cast<std::string>(ctx->memento(*a)), "second");

    const ImagePtr img = ctx->imageFor(*a, a->ownBounds, ColorModeRGB8(), {1, 1});
    // The node has its image already, so the empty bounds and the RGB16 asked for here are not
    // used; the new tile multiplier does reach the existing image.
    EXPECT_EQ(ctx->imageFor(*a, {}, ColorModeRGB16(), {2, 2}), img);
    EXPECT_EQ(img->tileMultiplier(), (Point{2, 2}));
    EXPECT_NE(messageOf([&] { ctx->setImage(*a, makeImage({a->ownBounds, ColorModeRGB8(), 0}, {1, 1})); })
                  .find("already has an image buffer"),
              std::string::npos);
    a->ownMode = ColorModeRGB16();
    // The stored image is compared with the node's own mode, not with the argument. That is why
    // RGB16 passed above, while the node was still RGB8, and fails now.
    EXPECT_NE(messageOf([&] { ctx->imageFor(*a, a->ownBounds, ColorModeRGB16(), {1, 1}); })
                  .find("img->colorMode() == n->colorMode(*this)"),
              std::string::npos);
    a->ownMode = ColorModeRGB8();

    // The caller's image takes the place of one of equal bounds and its tile multiplier.
    const ImagePtr mine = Image::createAtOrigin(pool, {300, 200}, ColorModeRGB8());
    ctx->setResultImage(*a, mine);
    EXPECT_EQ(ctx->getImage(*a), mine);
    EXPECT_EQ(mine->tileMultiplier(), (Point{2, 2}));
    EXPECT_NE(messageOf([&] { ctx->setResultImage(*a, Image::createAtOrigin(pool, {30, 20}, ColorModeRGB8())); })
                  .find("images[nodeId]->bounds() == img->bounds()"),
              std::string::npos);

    auto first = sized("first", {0, 0, 1, 1});
    ctx->namedSource("in", first);
    // The first registration of a name wins; a second one is dropped without an error.
    ctx->namedSource("in", sized("second", {0, 0, 1, 1}));
    EXPECT_EQ(ctx->getNamedSource("in"), first);
    EXPECT_NE(messageOf([&] { ctx->getNamedSource("nope"); }).find("i != namedSources.end()"), std::string::npos);
}

TEST_F(GraphRunnerContextTest, FreezeSeparatesThePhases)
{
    auto a = sized("a", {0, 0, 600, 300});
    NodeGraph graph("g", a);
    ctx->enumerateNodes(graph);
    ctx->preflight(graph);
    ctx->buildTileGraph(graph);
    // 600 x 300 in tiles of 256 makes 3 columns by 2 rows, 6 tiles.
    EXPECT_EQ(ctx->tileGraph().size(), 6u);
    EXPECT_NE(messageOf([&] { ctx->taskFor(TileId(1, 0)); }).find("frozen"), std::string::npos);
    EXPECT_TRUE(ctx->progress().empty());  // nothing to report while the run is prepared
    ctx->freeze();
    // The pair is total, then done: 6 tiles, none finished.
    EXPECT_EQ(ctx->progress(), (std::vector<std::pair<int, int>>{{6, 0}}));
    EXPECT_NE(messageOf([&] { ctx->freeze(); }).find("!frozen"), std::string::npos);
    EXPECT_NE(messageOf([&] { ctx->remember(*a, boost::any(1)); }).find("!frozen"), std::string::npos);
    EXPECT_TRUE(ctx->taskFor(TileId(1, 0)));
    ctx->cancel();
    // After a cancel the answer is an empty task, not an exception as before the freeze.
    EXPECT_FALSE(ctx->taskFor(TileId(1, 0)));
}

TEST_F(GraphRunnerContextTest, AfterCancelEveryWaiterStillGetsTheFinishedTile)
{
    auto src = sized("src", {0, 0, 256, 256});
    auto a = makeTestNode("a", {src});
    auto b = makeTestNode("b", {src});
    auto root = makeTestNode("root", {a, b});
    NodeGraph graph("g", root);
    ctx->enumerateNodes(graph);
    ctx->preflight(graph);
    ctx->buildTileGraph(graph);
    ctx->freeze();
    const TileId s(ctx->nodeIdFor(*src), 0);
    // Stands in for a worker that has started the tile; the cancel then falls between its start
    // and its finish.
    ctx->tileGraph().at(s).setRunning(ctx->tileFor(s));
    ctx->cancel();
    std::vector<GraphRunnerContext::TileTaskPtr> tasks;
    // Finishing the tile still marks both waiters ready and counts it as completed, but no task is
    // handed out for them.
    ctx->gatherWaitingTasks(s, tasks);
    EXPECT_TRUE(tasks.empty());
    EXPECT_TRUE(ctx->tileGraph().at(TileId(ctx->nodeIdFor(*a), 0)).isReady());
    EXPECT_TRUE(ctx->tileGraph().at(TileId(ctx->nodeIdFor(*b), 0)).isReady());
    EXPECT_EQ(ctx->tilesCompleted(), 1u);
}

// A source whose tiles one consumer tile gathers in bulk is stored whole, so the
// consumer reads them in place; one read a tile at a time, or a few at once, keeps
// its separate tiles, which go as soon as their consumers are done.
TEST_F(GraphRunnerContextTest, ASourceGatheredInBulkIsStoredWhole)
{
    // (source tiles each consumer tile needs, storage expected) for a 32-tile source.
    for (const auto& [needed, stored] : {std::pair{1, false}, {3, false}, {4, true}, {32, true}}) {
        SCOPED_TRACE(needed);
        // A fresh context each round, so no numbers or storage decisions carry over from the
        // previous one.
        ctx.reset(new GraphRunnerContext(pool));
        auto src = sized("src", {0, 0, 8 * 256, 4 * 256});
        auto root = makeTestNode("root", {src});
        // Makes each root tile depend on the same first source tiles: with 3 needed, on tiles 0, 1
        // and 2. Storage turns whole between 3 and 4.
        root->onIdentify = [n = needed, src](const GraphTestNode& node, GraphRunnerContext& c) {
            std::vector<int> indices(std::size_t(n), 0);
            std::iota(indices.begin(), indices.end(), 0);
            TileDependencyGraph g;
            for (int i = 0; i < node.doImageFrom(c)->tileCount(); ++i)
                g[TileId(node.nodeId(c), i)].addSources(src->nodeId(c), indices);
            return g;
        };
        NodeGraph graph("g", root);
        ctx->enumerateNodes(graph);
        ctx->preflight(graph);
        ctx->buildTileGraph(graph);
        EXPECT_EQ(ctx->storesWhole(*src), stored);
        EXPECT_FALSE(ctx->storesWhole(*root));
        // Taken by the first tile that is made, not before the run.
        EXPECT_EQ(ctx->getImage(*src)->samples(), nullptr);
        EXPECT_EQ(ctx->getImage(*root)->samples(), nullptr);
    }
}

// Auto levels reads every tile of its histogram, whose tiles hold no pixels: the
// histogram's image is given no storage (a whole picture's, for nothing).
TEST_F(GraphRunnerContextTest, AHistogramReadInBulkIsNotStoredWhole)
{
    auto src = sized("src", {0, 0, 8 * 256, 4 * 256});
    auto histogram = boost::make_shared<Histogram>("h", src);
    NodeGraph graph("g", boost::make_shared<AutoLevels>(AutoLevelsParams{"levels"}, histogram));
    ctx->enumerateNodes(graph);
    ctx->preflight(graph);
    ctx->buildTileGraph(graph);
    // The run does count as one that gathers, so the answer below is not due to a graph read tile
    // by tile.
    EXPECT_TRUE(ctx->tilesGatherNeighbours());
    EXPECT_FALSE(ctx->storesWhole(*histogram));
}

TEST_F(GraphRunnerContextTest, SourceNamedStandsForTheRegisteredNode)
{
    auto input = sized("input", {0, 0, 600, 300});
    auto named = makeSourceNamed("input");
    auto root = makeTestNode("root", {named});
    NodeGraph graph("g", root);
    // Registered before the walk, which needs the name to number the input in place of the
    // SourceNamed.
    ctx->namedSource("input", input);
    ctx->enumerateNodes(graph);
    ctx->preflight(graph);
    ctx->buildTileGraph(graph);
    EXPECT_EQ(named->nodeId(*ctx), ctx->nodeIdFor(*input));
    EXPECT_EQ(named->bounds(*ctx), input->ownBounds);
    // Root's 6 tiles wait for the input's 6; nothing is computed for the SourceNamed.
    EXPECT_EQ(ctx->tileGraph().size(), 12u);
    // Input tile 4 lists root tile 4 as its direct waiter, with no step for the SourceNamed
    // between them.
    EXPECT_EQ(ctx->tileGraph().at(TileId(ctx->nodeIdFor(*input), 4)).waiters(),
              std::vector<TileId>{TileId(ctx->nodeIdFor(*root), 4)});

    // A walk without a context leaves the named node out.
    struct Counter : NodeGraphVisitor {
        int visits = 0;
        void visit(PixelNode&) override { ++visits; }
    } counter;
    graph.accept(counter);
    // Root and the SourceNamed itself; the input is known only to the context.
    EXPECT_EQ(counter.visits, 2);

    std::ostringstream os;
    Copy(std::string("c"), named).print(os);
    EXPECT_EQ(os.str(), "Copy(\"c\", src=SourceNamed(\"input\"))");
    std::ostringstream none;
    Copy(std::string("c"), nullptr).print(none);
    EXPECT_EQ(none.str(), "Copy(\"c\", src=(null))");
}

} // namespace
} // namespace hm

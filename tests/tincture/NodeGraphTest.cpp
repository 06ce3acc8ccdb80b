/*
 * Tests cloning, walking and labelling of node graphs, mainly on a diamond in which two nodes
 * share one source. That shape tells a graph from a tree: a clone must not double the shared node,
 * and a walk meets it twice unless the visitor remembers where it has been. Recorder notes the
 * order of visits for either kind of visitor.
 */
#include "GraphTestNode.h"

#include "tincture/MallocBufferAllocator.h"
#include "tincture/NodeGraph.h"
#include "tincture/NodeGraphOnceVisitor.h"
#include "tincture/nodes/GraphRunnerContext.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace hm {
namespace {

using test::GraphTestNode;
using test::makeTestNode;

// source <- a, b <- blend
struct Diamond {
    // Members are initialised in this order, so a node must be declared after the sources it
    // takes.
    boost::shared_ptr<GraphTestNode> source = makeTestNode("source");
    boost::shared_ptr<GraphTestNode> a = makeTestNode("a", {source});
    boost::shared_ptr<GraphTestNode> b = makeTestNode("b", {source});
    boost::shared_ptr<GraphTestNode> blend = makeTestNode("blend", {a, b});
};

// The base decides whether a node may be entered again; the recording is the same for both.
template <class Base>
struct Recorder : Base {
    std::vector<std::string> visits;
    std::string skip;
    // The skip test comes first, so the base is not asked about a skipped node. Returning false
    // leaves out the node's sources on this path as well as its own visit.
    bool enter(PixelNode& n) override { return n.id() != skip && Base::enter(n); }
    void visit(PixelNode& n) override { visits.push_back(n.id()); }
};

TEST(NodeGraphTest, CloneKeepsSharedNodesShared)
{
    Diamond d;
    NodeGraph graph("diamond", d.blend);
    const NodeGraphPtr copy = graph.clone();
    EXPECT_EQ(copy->name(), "diamond");
    auto blend = boost::dynamic_pointer_cast<GraphTestNode>(copy->root());
    ASSERT_TRUE(blend);
    auto a = boost::dynamic_pointer_cast<const GraphTestNode>(blend->sources[0]);
    auto b = boost::dynamic_pointer_cast<const GraphTestNode>(blend->sources[1]);
    // Five pointers go in, and the set shrinks to four only if both branches lead to the same
    // copied source.
    std::set<const PixelNode*> nodes{blend.get(), a.get(), b.get(), a->sources[0].get(), b->sources[0].get()};
    EXPECT_EQ(nodes.size(), 4u);
    EXPECT_EQ(a->sources[0], b->sources[0]);
    // None of the originals may be reachable in the copy.
    for (const PixelNode* n : {d.blend.get(), d.a.get(), d.b.get(), d.source.get()})
        EXPECT_EQ(nodes.count(n), 0u);
    EXPECT_EQ(a->sources[0]->id(), "source");

    // The graph gives its root away and is left without one.
    EXPECT_EQ(graph.takeRoot(), d.blend);
    EXPECT_FALSE(graph.root());
}

TEST(NodeGraphTest, WalksVisitSourcesFirstAndOnceWhenAsked)
{
    Diamond d;
    NodeGraph graph("diamond", d.blend);
    Recorder<NodeGraphVisitor> plain;
    graph.accept(plain);
    EXPECT_EQ(plain.visits, (std::vector<std::string>{"source", "a", "source", "b", "blend"}));
    Recorder<NodeGraphOnceVisitor> once;
    graph.accept(once);
    EXPECT_EQ(once.visits, (std::vector<std::string>{"source", "a", "b", "blend"}));
    Recorder<NodeGraphOnceVisitor> skipping;
    skipping.skip = "a";
    graph.accept(skipping);
    // The source is still visited, because b leads to it too.
    EXPECT_EQ(skipping.visits, (std::vector<std::string>{"source", "b", "blend"}));
}

TEST(NodeGraphTest, DotLabelDropsARepeatedLeadingPathElement)
{
    // The label is shortened only when the name after the slash repeats the one before it.
    const std::map<std::string, std::string> cases = {
        {"curves/curves.amount", "amount"}, {"curves/levels.amount", "curves/levels.amount"}, {"plain", "plain"}};
    for (const auto& [id, label] : cases)
        EXPECT_EQ(makeTestNode(id)->dotLabel(), label) << id;
    auto n = makeTestNode("x");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(n->dotId().rfind("N0x", 0), 0u) << n->dotId();
}

TEST(NodeGraphTest, ANodeWithoutAnImageHasNone)
{
    MallocBufferAllocator pool;
    GraphRunnerContextPtr ctx(new GraphRunnerContext(pool));
    auto n = makeTestNode("lonely");
    // The node gets its id in this context, but no preflight runs to give it an image, so the
    // lookup comes back empty.
    ctx->establishNodeId(*n);
    EXPECT_FALSE(n->doImageFrom(*ctx));
}

} // namespace
} // namespace hm

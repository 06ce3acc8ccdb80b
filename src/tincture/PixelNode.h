#pragma once
// One image operation of a node graph: a reader, an image source, a filter over one to
// three source nodes, or a stand-in for a node registered under a name.
//
// Nodes are immutable once built and always held by boost::shared_ptr; sources are
// held as pointers to constant nodes.  A node keeps no per-run state: its number, its
// image and its per-run state object (memento) live in the GraphRunnerContext that
// every per-run operation takes.
//
// Threads: accept, acceptConst, clone, preflight and doIdentifySourceTiles run on the
// one thread that prepares a run.  run, doTileFrom, tileDoneFrom, the tile-number and
// byte-size queries, bounds and colorMode may be called by many workers at once
// during the run: they only read the node and the frozen context.

#include "tincture/ColorMode.h"
#include "tincture/DottyFormattable.h"
#include "tincture/ImagePtr.h"
#include "tincture/NodeGraphElement.h"
#include "tincture/Rect.h"
#include "tincture/Tile.h"
#include "tincture/TileId.h"
#include "tincture/nodes/TileDependencyGraph.h"
#include "tincture/nodes/TileSources.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace hm {

class CloneMap;
class GraphRunnerContext;
class PixelNode;

using PixelNodePtr = boost::shared_ptr<PixelNode>;
using ConstPixelNodePtr = boost::shared_ptr<const PixelNode>;

class PixelNode : private boost::noncopyable,
                  public boost::enable_shared_from_this<PixelNode>,
                  public NodeGraphElement,
                  public DottyFormattable {
public:
    PixelNode();
    ~PixelNode() override;

    // A node without sources: enter, then visit when enter said true.
    void accept(NodeGraphVisitor& visitor) override;
    void acceptConst(NodeGraphVisitor& visitor) const override;

    // One line describing the node and its sources.
    virtual void print(std::ostream& os) const = 0;
    // Per source: dotId " -> " source dotId "\n"; nothing without sources.
    virtual void printDotEdges(std::ostream& os) const = 0;
    // The instance name used in logs and messages.
    virtual std::string id() const = 0;
    // The class's name used in logs.
    virtual std::string typeName() const = 0;
    // A new node of the same class and parameters over map.cloneOf of each source.
    virtual PixelNodePtr doClone(CloneMap& map) const = 0;

    virtual const Rect& bounds(GraphRunnerContext& ctx) const = 0;
    virtual const ColorMode& colorMode(GraphRunnerContext& ctx) const = 0;

    // The node's image in ctx; empty (with a warning) when none is registered.
    virtual ImagePtr doImageFrom(GraphRunnerContext& ctx) const;
    // What each of the node's tiles needs.  The default contributes no tiles.
    virtual TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const;
    // The node's number in ctx.
    virtual std::uint16_t nodeId(GraphRunnerContext& ctx) const;
    // The output tile `id` of the node's image (which must exist).
    virtual TilePtr doTileFrom(GraphRunnerContext& ctx, TileId id) const;
    virtual std::vector<int> doTileNumsForBoundsFrom(GraphRunnerContext& ctx, const Rect& r) const;
    // Counts the tile done in the node's image (drives progress).
    virtual void tileDoneFrom(GraphRunnerContext& ctx, TileId id) const;
    virtual std::int64_t bytesPerTileFrom(GraphRunnerContext& ctx) const;
    // Whether the node's tiles hold pixels; one whose tiles only carry a statistic
    // (a histogram) is never given storage for its image.
    virtual bool holdsPixels() const { return true; }

    // Fixes bounds and colour mode and registers the node's image (and memento) in ctx.
    // Called after every source has been preflighted.
    virtual void preflight(GraphRunnerContext& ctx) const = 0;
    // Computes one output tile from the tile's ready sources.  Many workers at once,
    // each for its own tile.
    virtual void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const = 0;

    TileDependencyGraph identifySourceTiles(GraphRunnerContext& ctx) const { return doIdentifySourceTiles(ctx); }
    std::vector<int> tileNumsForBounds(GraphRunnerContext& ctx, const Rect& r) const
    {
        return doTileNumsForBoundsFrom(ctx, r);
    }
    // A clone of the graph below this node, keeping shared nodes shared.
    PixelNodePtr clone() const;

    // "N" and the address.
    std::string dotId() const override;
    // id without a repeated leading path element: "a/a.b" gives "b".
    std::string dotLabel() const override;
    std::string dotShape() const override { return {}; }
    std::string dotAttributes() const override { return {}; }

protected:
    // Follows the edge to `source` when the visitor agrees, with the source's plain
    // accept.  For the accept operations of nodes with sources.
    static void acceptSource(NodeGraphVisitor& visitor, const ConstPixelNodePtr& source);
    // A source's bounds and colour mode, for a node that takes them over: from the image
    // the source's preflight registered in ctx once there is one, so that a query costs
    // the same at the end of a chain of thousands of nodes as at its start (workers ask
    // per tile); the source's own answer before that.
    static const Rect& boundsOf(GraphRunnerContext& ctx, const PixelNode& source);
    static const ColorMode& colorModeOf(GraphRunnerContext& ctx, const PixelNode& source);

private:
    // The image, which must exist (fatal otherwise).
    ImagePtr requireImage(GraphRunnerContext& ctx) const;
};

std::ostream& operator<<(std::ostream& os, const PixelNode& node);

} // namespace hm

/*
 * Builds and queries the table that says which tiles each output tile of a run needs and which
 * tiles wait for it. build lets a Builder walk the node graph and copy each node's records into
 * the map; only then does it turn every source entry into a waiter link on the source's own
 * record, since that record has to be in the map first. initiallyReady picks the tiles the run can
 * start with. identifySimpleSourceTiles makes the records of a single node, in a graph of their
 * own, for nodes that read their sources under the tile's rectangle.
 */
#include "tincture/nodes/TileDependencyGraph.h"

#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/PixelNode.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace hm {

using logging::formatPointer;

namespace {
} // namespace

TileDependencyGraph::Builder::Builder(GraphRunnerContext* ctx, TileDependencyGraph* target)
    : NodeGraphOnceVisitor(ctx), target_(target)
{
}

bool TileDependencyGraph::Builder::enter(NodeGraph& graph)
{
    HM_LOG(FILTER_NOTICE, "TileGraphBuilder ", graph.name());
    graphName_ = graph.name();
    return true;
}

bool TileDependencyGraph::Builder::enter(const PixelNode&) { HM_PANIC("UNIMPLEMENTED"); }

void TileDependencyGraph::Builder::visit(PixelNode& node)
{
    HM_LOG(FILTER_NOTICE, "TileGraphBuilder visiting ", formatPointer(&node), " \"", node.id(), "\"");
    const TileDependencyGraph needs = node.identifySourceTiles(*ctx_);
    // Insertion keeps a record that is already there, so for an id reported twice the first one
    // wins and the sources of the second are not added. merge is the call that combines them.
    for (const auto& [id, record] : needs)
        target_->insert(id, record);
}

TileDependencies& TileDependencyGraph::at(TileId id) { return map_.at(id); }

const TileDependencies& TileDependencyGraph::at(TileId id) const { return map_.at(id); }

void TileDependencyGraph::insert(TileId id, const TileDependencies& record) { map_.emplace(id, record); }

void TileDependencyGraph::merge(const TileDependencyGraph& other)
{
    // Indexing creates an empty record for an id this graph lacks. Only sources newly appended
    // raise the missing count, so a source both graphs name is waited for once.
    for (const auto& [id, record] : other.map_)
        map_[id].addSourcesFrom(record);
}

std::vector<TileId> TileDependencyGraph::initiallyReady() const
{
    std::vector<TileId> ready;
    // Before the run a count of zero means that the tile waits for no source and no gate.
    for (const auto& [id, record] : map_)
        if (record.isReady())
            ready.push_back(id);
    // Image order: the tiles of a row band come together, whatever the hash order.
    std::sort(ready.begin(), ready.end(), [](TileId a, TileId b) {
        // The index is compared before the node: node 3 tile 1, node 2 tile 0 and node 3 tile 0
        // come out as node 2 tile 0, node 3 tile 0, node 3 tile 1.
        return std::pair(a.index(), a.node()) < std::pair(b.index(), b.node());
    });
    return ready;
}

void TileDependencyGraph::build(GraphRunnerContext& ctx, NodeGraph& graph)
{
    Builder builder(&ctx, this);
    graph.accept(builder);

    std::size_t missing = 0;
    for (auto& [waiterId, waiter] : map_) {
        for (const TileSource& s : waiter.sources().entries()) {
            // Looked up with find, because indexing would add an empty record for a missing
            // source. That would change the map while it is being iterated, and the new record
            // would pass for a tile that is ready.
            auto source = map_.find(s.tileId);
            if (source != map_.end()) {
                source->second.addWaiter(waiterId);
                continue;
            }
            // Missing edges are counted and the loop goes on, so that one failed build reports all
            // of them.
            ++missing;
            PixelNodePtr node;
            // A failed lookup must not end the report. The node then stays empty and the line
            // carries only the tile id.
            try {
                node = ctx.nodeFor(s.tileId);
            } catch (const std::out_of_range&) {
            }
            std::ostringstream line;
            line << "no edge for ";
            formatTileIdBracketed(line, s.tileId);
            line << " ";
            if (node)
                line << static_cast<const void*>(node.get()) << " " << node->id();
            else
                line << " ";
            std::cerr << line.str() << std::endl;
        }
    }
    // A tile with a source that nothing computes never runs, and neither does any tile
    // after it: the run could only end with a partial image.
    if (missing)
        HM_PANIC("tile graph of \"%s\" misses %zu source edge(s)", graph.name().c_str(), missing);
}

void TileDependencyGraph::formatTileDependencyGraph(std::ostream& os) const
{
    bool firstEntry = true;
    // Records come out in the map's hash order, not sorted.
    for (const auto& [id, record] : map_) {
        if (!firstEntry)
            os << " ";
        firstEntry = false;
        formatTileIdBracketed(os, id);
        os << " { sources {";
        bool first = true;
        for (const TileSource& s : record.sources().entries()) {
            if (!first)
                os << " ";
            first = false;
            formatTileIdBracketed(os, s.tileId);
        }
        os << "} waiters {";
        first = true;
        for (TileId w : record.waiters()) {
            if (!first)
                os << " ";
            first = false;
            formatTileIdBracketed(os, w);
        }
        os << "} }";
    }
}

TileDependencyGraph identifySimpleSourceTiles(GraphRunnerContext& ctx, const PixelNode& node,
                                              const boost::shared_ptr<const PixelNode>* sources, std::size_t count)
{
    HM_LOG(FILTER_NOTICE, node.typeName(), "::doIdentifySourceTiles ", formatPointer(&node));
    const ImagePtr image = node.doImageFrom(ctx);
    const int own = node.nodeId(ctx);
    TileDependencyGraph result;
    for (std::size_t k = 0; k < count; ++k) {
        const ConstPixelNodePtr& source = sources[k];
        // An unset source adds nothing. When none is set the loop never reaches the image check,
        // so a node without sources may also be without an image.
        if (!source)
            continue;
        HM_FATAL_ASSERT(image);
        const int src = source->nodeId(ctx);
        const int tiles = image->tileCount();
        for (int i = 0; i < tiles; ++i) {
            const Rect r = image->tileBounds(i);
            // The first source creates the tile's record and later ones extend it. A tile over two
            // tiles of one source and one tile of another ends up waiting for three.
            result[TileId(own, i)].addSources(src, source->tileNumsForBounds(ctx, r));
        }
    }
    // The text covers every edge of the node, so it is built only when it will be logged.
    if (logging::isLogged(TILE_INFO)) {
        std::ostringstream edges;
        result.formatTileDependencyGraph(edges);
        logging::logText(TILE_INFO, node.typeName() + " \"" + node.id() + "\" Edges " + edges.str());
    }
    return result;
}

} // namespace hm

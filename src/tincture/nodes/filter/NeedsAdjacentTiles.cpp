/*
 * Builds the graph that ties each output tile to the source tiles its filter reads.
 * identifyAdjacentTiles wraps a fixed margin in a function and passes it to identifyTilesCovering,
 * which walks the node's tiles, clips each needed rectangle and looks up the source tiles under
 * it. Both images must exist beforehand.
 */
#include "tincture/nodes/filter/NeedsAdjacentTiles.h"

#include "tincture/Image.h"
#include "tincture/PixelNode.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <sstream>

namespace hm {

namespace {
} // namespace

TileDependencyGraph NeedsAdjacentTiles::identifyAdjacentTiles(GraphRunnerContext& ctx, const PixelNode& node,
                                                              const PixelNode& source, const Rect& margin)
{
    // Capturing margin by reference is enough, as the walk calls the function only before it
    // returns.
    return identifyTilesCovering(ctx, node, source, [&margin](const Rect& tile) {
        // Clipping happens in the walk, against the source image's bounds.
        return Rect{tile.x0 + margin.x0, tile.y0 + margin.y0, tile.x1 + margin.x1, tile.y1 + margin.y1};
    });
}

TileDependencyGraph NeedsAdjacentTiles::identifyTilesCovering(GraphRunnerContext& ctx, const PixelNode& node,
                                                              const PixelNode& source, const NeededRect& needed)
{
    const int own = node.nodeId(ctx);
    const int src = source.nodeId(ctx);
    HM_LOG(FILTER_NOTICE, node.typeName(), "::doIdentifySourceTiles \"", node.id(), "\" id=", own);

    const ImagePtr image = node.doImageFrom(ctx);
    const ImagePtr sourceImage = source.doImageFrom(ctx);
    HM_ASSERT_F(image && sourceImage, " (%s \"%s\" or its source has no image)", node.typeName().c_str(),
                node.id().c_str());
    const Rect sourceBounds = sourceImage->bounds();

    TileDependencyGraph graph;
    const int tiles = image->tileCount();
    for (int i = 0; i < tiles; ++i) {
        const Rect r = image->tileBounds(i);
        // With a margin of 5, a tile spanning 0 to 64 asks for -5 to 69, and the clip leaves 0 to
        // 69.
        const Rect q = sourceBounds.intersect(needed(r));
        HM_LOG(TILE_INFO, node.typeName(), " Tile ", i, " ", r, " s=", q);
        graph[TileId(own, i)].addSources(src, source.tileNumsForBounds(ctx, q));
    }

    // The edges are formatted only when they will be logged, which spares large graphs the string.
    if (logging::isLogged(TILE_INFO)) {
        std::ostringstream edges;
        graph.formatTileDependencyGraph(edges);
        HM_LOG(TILE_INFO, node.typeName(), " Edges ", edges.str());
    }
    return graph;
}

} // namespace hm

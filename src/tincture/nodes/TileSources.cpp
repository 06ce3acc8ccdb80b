/*
 * Finds, collects and drops the source tiles held in one tile's source list. Every lookup is a
 * linear scan of the entries, by node or by full tile id. Releasing empties the tile references
 * but keeps the entries, so gathering a node's image has to come before its release.
 */
#include "tincture/nodes/TileSources.h"

#include "tincture/Image.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

using logging::formatPointer;

namespace {
} // namespace

TilePtr TileSources::sourceTile(int node) const
{
    TilePtr t;
    for (const TileSource& s : entries_) {
        if (s.tileId.node() != node)
            continue;
        // The check looks at the tile found so far, not at the number of entries: an empty entry
        // followed by a set one passes and returns the set one.
        HM_ASSERT(!t);
        t = s.ready;
    }
    return t;
}

std::vector<TilePtr> TileSources::sourceTilesForNode(int node) const
{
    std::vector<TilePtr> tiles;
    // Entries whose tile has not arrived or was released are included as empty pointers.
    for (const TileSource& s : entries_)
        if (s.tileId.node() == node)
            tiles.push_back(s.ready);
    return tiles;
}

ImagePtr TileSources::gatherSourceImage(PixelPool& pool, int node, const Image& sourceImage, const Rect& rect) const
{
    return sourceImage.gatherTiles(pool, sourceTilesForNode(node), rect);
}

void TileSources::releaseSourcesForNode(int node)
{
    HM_LOG(TILE_INFO, "TileDeps ", formatPointer(this), ", release sources for node ", node);
    for (TileSource& s : entries_) {
        if (s.tileId.node() == node) {
            HM_LOG(TILE_DEBUG, " reset ", s.tileId, " ", formatPointer(s.ready.get()));
            // Only this list's reference goes; the tile lives on while another holder keeps it.
            s.ready.reset();
        } else {
            HM_LOG(TILE_DEBUG, " skip ", s.tileId, " ", formatPointer(s.ready.get()));
        }
    }
    HM_LOG(TILE_INFO, "TileDeps ", formatPointer(this), ", release sources for node ", node, " done");
}

const TileSource* TileSources::find(TileId id) const noexcept
{
    // Ids are unique in the list, so the first match is the only one. The pointer goes into the
    // vector and is invalid once the vector reallocates.
    for (const TileSource& s : entries_)
        if (s.tileId == id)
            return &s;
    return nullptr;
}

TileSource* TileSources::find(TileId id) noexcept
{
    for (TileSource& s : entries_)
        if (s.tileId == id)
            return &s;
    return nullptr;
}

} // namespace hm

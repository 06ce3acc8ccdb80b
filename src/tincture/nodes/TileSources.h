#pragma once
// The ordered source list of one tile, no TileId twice: what a node's run receives.
//
// Each entry is filled by the one task that computed its tile, before the consumer
// may run (the hand-over goes through TileDependencies::sourceReady); the consumer's
// task alone reads the list afterwards and may drop its entries early.

#include "tincture/ImagePtr.h"
#include "tincture/Rect.h"
#include "tincture/nodes/TileSource.h"

#include <cstddef>
#include <vector>

namespace hm {

class Image;
class PixelPool;

class TileSources {
public:
    using Entries = std::vector<TileSource>;

    // The ready tile of the entry of node `node`; empty when there is none.  A node
    // with a second entry after a set one fails ("!t"): use sourceTilesForNode.
    TilePtr sourceTile(int node) const;
    // The ready tiles of every entry of `node`, in list order.
    std::vector<TilePtr> sourceTilesForNode(int node) const;
    // The tiles of `node` over `rect` as one image (Image::gatherTiles of `sourceImage`,
    // the source node's image).
    ImagePtr gatherSourceImage(PixelPool& pool, int node, const Image& sourceImage, const Rect& rect) const;
    // Drops the ready tiles of `node`, so their memory can go back early.
    void releaseSourcesForNode(int node);

    const Entries& entries() const noexcept { return entries_; }
    Entries& entries() noexcept { return entries_; }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const TileSource* find(TileId id) const noexcept;
    TileSource* find(TileId id) noexcept;

private:
    Entries entries_;
};

} // namespace hm

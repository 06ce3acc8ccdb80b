#pragma once
// Needs base of the neighbourhood filters: an output tile needs the source tiles that
// cover its rectangle grown by the filter's reach (its margin), clipped to the source
// image.  Empty apart from the identification it offers its users.
//
// Threads: the identification runs on the thread that prepares a run, after every node
// has been preflighted (the node's and the source's images exist).

#include "tincture/Rect.h"
#include "tincture/nodes/TileDependencyGraph.h"

#include <functional>

namespace hm {

class GraphRunnerContext;
class PixelNode;

// (x0 + dx0, y0 + dy0, x1 + dx1, y1 + dy1) clamped into `clip`: never inverted, empty on
// the clip's edge when the grown rectangle lies wholly outside it.
constexpr Rect expandAndClip(const Rect& margin, const Rect& r, const Rect& clip) noexcept
{
    return clip.intersect({r.x0 + margin.x0, r.y0 + margin.y0, r.x1 + margin.x1, r.y1 + margin.y1});
}

class NeedsAdjacentTiles {
public:
    // The source rectangle that output tile `tile` reads, in source coordinates.
    using NeededRect = std::function<Rect(const Rect& tile)>;

    // Every tile of node's image needs the tiles of `source` under expandAndClip(margin,
    // tile, source bounds).  Callers pass the margin (-m, -m, m, m).
    static TileDependencyGraph identifyAdjacentTiles(GraphRunnerContext& ctx, const PixelNode& node,
                                                     const PixelNode& source, const Rect& margin);

    // The walk behind it, for filters whose reach is not a fixed margin (Scale): every
    // tile of node's image needs the tiles of `source` under needed(tile rectangle),
    // clamped into the source image's bounds.
    static TileDependencyGraph identifyTilesCovering(GraphRunnerContext& ctx, const PixelNode& node,
                                                     const PixelNode& source, const NeededRect& needed);
};

} // namespace hm

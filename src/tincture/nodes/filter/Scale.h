#pragma once
// Resamples its source to width x height pixels: reducing averages the box of source
// pixels under each output pixel, enlarging repeats the nearest source pixel, equal
// sizes copy (ScaleContext gives the exact positions).  The preview and the thumbnails
// run it over an ImageNode.
//
// The source's pixels are read in place when its image holds them (an ImageNode's
// does); otherwise each tile task gathers the source tiles it needs.  The identification
// asks for exactly the source pixels a tile reads.  RGB8 and RGB16 only.
//
// Threads: construction on the building thread; preflight and identification on the
// preparing thread; run on any worker, many at once (reads the source and the context).
// On a pool worker a tile that reduces a large block forks bands of its rows and joins
// them all before it returns or fails, also when the pool stops; a band cancelled
// before it ran fails the tile.  Off the pool (tests, tools) the kernels run inline.

#include "tincture/Image.h"
#include "tincture/Rect.h"
#include "tincture/Tile.h"
#include "tincture/nodes/filter/ScaleContext.h"
#include "tincture/nodes/filter/ScaleParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"

namespace hm {

class Scale : public SimpleFilter<Scale, 1> {
public:
    // A negative width or height throws std::invalid_argument; a zero one makes an empty
    // output with no tiles.
    Scale(const ScaleParams& params, ConstPixelNodePtr source);

    // "Scale @" address " (\"" id "\", " width "x" height ", src=" source ")"
    void print(std::ostream& os) const override;
    // (0, 0, width, height).
    const Rect& bounds(GraphRunnerContext& ctx) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    // Registers the output image and builds the ScaleContext.
    void preflight(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // The kernels: fill dst from `source`, which holds (at least) the pixels
    // c.sourceRectFor(dst.bounds) in source coordinates.  Px is RGB8 or RGB16.
    template <class Px>
    static void run(const ScaleContext& c, const Image& source, const Tile& dst);

    const ScaleParams params;
    const Rect outputRect;
};

} // namespace hm

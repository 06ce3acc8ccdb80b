#pragma once
// Draws the edges of its source as dark lines on white: per channel the gradient of the
// 3 x 3 neighbourhood by the integer kernels (diagonals 75, direct neighbours 107, each
// sum divided by 64 toward zero), out = white - |gradient| / scale, clamped to 0 ..
// white (255 or 32768).  scale = full image width / rendered width (1 at full size; an
// unset full size counts as the rendered width).  Pixels beyond the image repeat its
// edges; each tile reads one pixel around it.  Other colour modes fail the tile
// ("FindEdges can't handle the color mode %d").  Its only parameter is its name.
//
// Threads: as SimpleFilter; the scale is computed once by the preflight.

#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <iosfwd>
#include <string>

namespace hm {

class FindEdges : public SimpleFilter<FindEdges, 1>, public NeedsAdjacentTiles {
public:
    FindEdges(std::string name, ConstPixelNodePtr source);

    // "FindEdges(\"" id "\", src=" source ")"
    void print(std::ostream& os) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    // The simple preflight, and the scale remembered for the tiles.
    void preflight(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // Fills dst from src (the same mode, covering dst).  Px is RGB8 or RGB16.
    template <class Px>
    static void edges(float scale, const Image& src, const Tile& dst);

    const std::string name;
};

} // namespace hm

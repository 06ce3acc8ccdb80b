#pragma once
// Noise reduction by anisotropic diffusion: `amount` explicit iterations, each moving
// every sample towards its four direct neighbours by a flux that shrinks as the
// difference grows (the conductance of ReduceNoiseContext), shared between the
// horizontal and the vertical direction so that it runs along edges rather than across
// them:
//   s = c + 0.5 + 0.25 * (h * 2V^2 / (H^2 + V^2) + v * 2H^2 / (H^2 + V^2))
// with H, V the sums of the horizontal and vertical differences, h, v their fluxes
// (H = V = 0 gives the vertical flux weight 2), truncated and clamped to the samples'
// range.  A neighbour beyond the image counts as the centre: nothing flows across the
// image's edge.  Both depths diffuse on the 16-bit scale with differences weighed in
// 8-bit levels; 8-bit samples are widened (level8To16) and rounded back once at the end.
//
// Each iteration reaches one pixel further, so a tile reads `amount` pixels around it
// and, iteration by iteration, computes only the shrinking region its result still
// needs.  Amount 0 copies.  RGB8 and RGB16; any other mode fails the tile with
// "ReduceNoise can't handle the color mode %d".
//
// Threads: as SimpleFilter; each tile task owns its buffers.

#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/filter/ReduceNoiseContext.h"
#include "tincture/nodes/filter/ReduceNoiseParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <iosfwd>

namespace hm {

class ReduceNoise : public SimpleFilter<ReduceNoise, 1>, public NeedsAdjacentTiles {
public:
    ReduceNoise(const ReduceNoiseParams& params, ConstPixelNodePtr source);

    // "ReduceNoise(\"" id "\", src=" source ")"
    void print(std::ostream& os) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    void preflight(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // Fills dst from src (the same mode, covering dst grown by the amount where the
    // image allows).  Px is RGB8 or RGB16.
    template <class Px>
    static void diffuse(const ReduceNoiseContext& c, const Image& src, const Tile& dst);

    const ReduceNoiseParams params;
};

} // namespace hm

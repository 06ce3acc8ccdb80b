#pragma once
// The edge-preserving blur: every output sample is the weighted mean of the levels in
// the square window around its pixel that lie within the threshold of the centre
// level, each level weighted by the mode's function of its difference from the centre
// (SurfaceBlurContext).  The window's per-channel histograms slide along the rows in
// bands (SlidingHistogramBands.h), so the cost per pixel does not grow with its area.
//
// Radius: relative (a fraction of the rendered image's diagonal) or absolute (pixels of
// the full image, scaled to the rendered width; an unset full size counts as the
// rendered width).  It is clamped to the image's smaller side.  Radius 0 copies; a
// radius below 1 mixes the radius-1 blur with the source by radius * 128 / 128.  Each
// tile reads max(1, radius truncated) pixels around it (the window radius), so tiles
// meet without seams; tiles grow until they are at least twice the window radius.
//
// Samples are weighed on 8-bit levels.  RGB16 is reduced to them (v * 255 / 32768
// rounded, the inverse of level8To16) and each sample then moves by its level's change carried to the 16-bit scale
// (level8To16 of the result minus that of its level), so white stays white and a
// sample the blur leaves alone keeps every bit.  Other colour modes fail the tile
// ("cm == ColorModeRGB8() || cm == ColorModeRGB16()").
//
// Threads: as SimpleFilter.  A large tile forks runs of its rows on the pool and joins
// them all before it returns (forkRowBands).

#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/SurfaceBlurContext.h"
#include "tincture/nodes/filter/SurfaceBlurParams.h"

#include <iosfwd>

namespace hm {

class SurfaceBlur : public SimpleFilter<SurfaceBlur, 1>, public NeedsAdjacentTiles {
public:
    SurfaceBlur(const SurfaceBlurParams& params, ConstPixelNodePtr source);

    // "SurfaceBlur(\"" id "\", radius=" knob ", src=" source ")"
    void print(std::ostream& os) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    // Builds and remembers the context; the node's image gets the tile multiplier.
    void preflight(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // The radius in pixels of the image being rendered, clamped to 0 .. smaller side.
    float pixelRadius(GraphRunnerContext& ctx) const;

    // Fills dst from src (the same mode, covering dst; pixels beyond src repeat its
    // edges).  Px is RGB8 or RGB16; pool holds the 8-bit copy of 16-bit samples.
    template <class Px>
    static void blur(const SurfaceBlurContext& c, const Image& src, const Tile& dst, PixelPool& pool);

    const SurfaceBlurParams params;
};

} // namespace hm

#pragma once
// Replaces every sample by the median of its channel in the square window of radius R
// around its pixel: with the window's (2R + 1)^2 samples sorted, the one at position
// (2R + 1)^2 / 2 counted from 1 (the 5th of 9 is not it: the 4th is).  Pixels beyond
// the image repeat its edges.  The window's histograms slide along the rows in bands
// (SlidingHistogramBands.h); RGB16 samples are ranked at full 16-bit precision, but
// those of an 8-bit picture by their 8-bit levels (levelsOf), the median level carried
// up: rounding keeps the order, so that is the 16-bit median rounded to the level its
// result goes back to, at the 8-bit filter's cost.
//
// R: relative (a fraction of the rendered diagonal) or absolute (pixels of the full
// image scaled to the rendered width; an unset full size counts as the rendered width),
// truncated and clamped to the image's smaller side.  R = 0 copies.  Each tile reads R
// pixels around it and tiles grow until they are at least 2R wide and high.  The
// threshold and level step knobs are carried but change nothing.  Other colour modes
// fail the tile ("MedianBlur can't handle the color mode %d").
//
// Threads: as SimpleFilter.  A large tile forks runs of its rows on the pool and joins
// them all before it returns (forkRowBands).

#include "tincture/nodes/filter/MedianBlurContext.h"
#include "tincture/nodes/filter/MedianBlurParams.h"
#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <iosfwd>

namespace hm {

class MedianBlur : public SimpleFilter<MedianBlur, 1>, public NeedsAdjacentTiles {
public:
    MedianBlur(const MedianBlurParams& params, ConstPixelNodePtr source);

    // "MedianBlur(\"" id "\", radius=" knob ", src=" source ")"
    void print(std::ostream& os) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    void preflight(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // R in pixels of the image being rendered, 0 .. the smaller side.
    std::int32_t pixelRadius(GraphRunnerContext& ctx) const;

    // Fills dst with the medians of radius R >= 1 over src (covering dst; pixels beyond
    // src repeat its edges).  Px (RGB8 or RGB16) is src's mode; Out is dst's, RGB16 over
    // an RGB8 src giving the median levels carried up.
    template <class Px, class Out = Px>
    static void median(std::int32_t R, const Image& src, const Tile& dst);

    const MedianBlurParams params;
};

} // namespace hm

#pragma once
// The spin blur: every output pixel is the plain mean of the source pixels on the
// circular arc through it around the centre (centerx, centery: fractions of the width
// and height), the arc spanning `amount` radians, one sample per 0.001 radian, sines
// and cosines from the context's tables.  The amount is clamped to 0 .. 6.28 radians
// (RadialBlurContext::kMaxAngle) so that every angle looked up lies inside the tables;
// an amount of 0 or less copies the source.
//
// From 128 pixels out a pixel reads its arc on the nearest ring of radii an eighth of a
// pixel apart, its angles taken as consecutive table steps, so that the prefix sums of
// one ring serve every pixel on it: the mean then costs the same whatever the arc's
// length, and moves from the sample-by-sample mean by a level or two on smooth images.
//
// Each tile gathers its source grown by what its pixels really read, which grows with
// the distance of its farthest corner from the centre; tiles join without seams.
// RGB8 and RGB16; any other mode fails the tile with "RadialBlur can't handle the
// color mode %d".
//
// Threads: preflight and identification on the preparing thread; run on any worker,
// many at once (reads the context and the gathered source).

#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/filter/RadialBlurContext.h"
#include "tincture/nodes/filter/RadialBlurParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <iosfwd>

namespace hm {

class RadialBlur : public SimpleFilter<RadialBlur, 1>, public NeedsAdjacentTiles {
public:
    RadialBlur(const RadialBlurParams& params, ConstPixelNodePtr source);

    // "RadialBlur(\"" id "\", amount=" knob "\", centerx=" knob "\", centery=" knob
    // ", src=" source ")"
    void print(std::ostream& os) const override;
    std::string dotShape() const override { return "tripleoctagon"; }
    void preflight(GraphRunnerContext& ctx) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // The context for the knobs over `bounds`.
    RadialBlurContext makeContext(const Rect& bounds) const;

    // The kernel: dst from `source`, which covers dst grown by c.reach (clipped to the
    // image).  Px is RGB8 or RGB16.
    template <class Px>
    static void run(const RadialBlurContext& c, const Image& source, const Tile& dst);

    const RadialBlurParams params;
};

} // namespace hm

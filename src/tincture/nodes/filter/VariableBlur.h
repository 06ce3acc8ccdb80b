#pragma once
// Blurs source 1 by a different amount at every pixel: the first sample of source 2
// (the depth map, of the same bounds) picks, through the context's table, the radius
// of a box with fractional ends (in sixteenths; full depth about half the pixel
// radius).  One pass (pixel radius 1) or two (more) of a horizontal and a vertical
// step; each step gives a pixel (16 * sum(v[q - B .. q + B]) + S * (v[q - c] + v[q + c])
// + R + 8) / (2R + 16) with R its box, B = R / 16, S = R % 16, c = (R + 15) / 16,
// positions clamped into the image: the weighted mean rounded to nearest.  The + 8 is
// on purpose: the plain form's + R alone loses up to half a level a step, four steps
// darken an 8-bit image against the 16-bit one.  Window sums come from prefix sums, so
// a step costs the same per pixel whatever the box.
//
// The pixel radius is the radius knob times the image diagonal, clamped to 0 .. the
// image's larger side, and to 131000 so that a step's window sums stay below 2^32.  Each tile gathers both sources over its rectangle grown by the
// reach of every step (the margin), and every pixel of that area uses its own depth,
// so tiles join without seams.  RGB8 and RGB16; any other mode fails with
// "VariableBlur <stage> can't handle the color mode %d".
//
// Threads: preflight and identification on the preparing thread; run on any worker,
// many at once (reads the context and the gathered sources).

#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/VariableBlurContext.h"
#include "tincture/nodes/filter/VariableBlurParams.h"

#include <iosfwd>
#include <vector>

namespace hm {

class VariableBlur : public SimpleFilter<VariableBlur, 2> {
public:
    VariableBlur(const VariableBlurParams& params, ConstPixelNodePtr source, ConstPixelNodePtr depth);

    // "VariableBlur(\"" id "\", radius=" knob ", src1=" source ", src2=" depth ")"
    void print(std::ostream& os) const override;
    std::string dotShape() const override { return "doubleoctagon"; }
    void preflight(GraphRunnerContext& ctx) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // trunc(diagonal * radius knob), clamped to 0 .. the larger side of `bounds` (131000
    // at most).
    std::int32_t pixelRadius(const Rect& bounds) const;
    // Each axis max(1, (256 + 6p - 1) / 256), no more than the image needs.
    static Point tileMultiplier(const Rect& bounds, std::int32_t p);

    // The kernel: dst from `source`, which covers dst grown by c.margin (clipped to the
    // image), and `depth`, tiles of the depth map in Px's mode that cover source's
    // bounds (their first samples are read).  Px is RGB8 or RGB16.
    template <class Px>
    static void run(const VariableBlurContext& c, const Image& source, const std::vector<TilePtr>& depth,
                    const Tile& dst);

    const VariableBlurParams params;
};

} // namespace hm

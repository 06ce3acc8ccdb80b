#pragma once
// Composites its top source over its base source in one of the blend modes, faded back
// toward the base by the strength knob (params.amount, read per tile as knobFloat gives
// it) and, with a mask source, weighted per pixel by the mask's first sample.  Sources:
// [0] base, [1] top, [2] mask (may be empty).  The output has the base's bounds and
// colour mode; every output tile must lie within the base, top and mask tiles under it
// (std::logic_error otherwise).
//
// Each tile fetches its row kernel once (BlendKernels: by mode, pixel kind and mask
// colour mode) and runs it once per row.  Failures, each before any pixel is written:
// a base of a mode other than RGB8 or RGB16 raises "Blend can't handle the color mode
// %d"; a mode without a formula (LIGHTNESS, numbers outside the enumeration) raises
// "TODO: unknown blend: %s" with the mode's name; a mask of a mode other than RGB8,
// RGB16 or Mask raises "Unknown mask colormode %d"; a top of another mode than the base
// raises "Blend top color mode %d differs from the base's %d".
//
// Threads: immutable after construction; run on many workers at once, each reading its
// source tiles and writing only its own output tile.

#include "tincture/nodes/filter/BlendParams.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace hm {

class Blend : public SimpleFilter<Blend, 3>, public HasSimpleNeeds {
public:
    Blend(const BlendParams& params, ConstPixelNodePtr base, ConstPixelNodePtr top, ConstPixelNodePtr mask);

    // "Blend(\"" name "\", flavor=" mode ", strength=" knob ", src1=" base ", src2=" top
    // ", mask=" mask ")"; an empty source is written "(null)".
    void print(std::ostream& os) const override;
    std::string dotShape() const override { return "triangle"; }

    // The tile kernel the filter base dispatches to; Px is RGB8 or RGB16.
    template <class Px>
    void runTile(GraphRunnerContext& ctx, const Tile& dst, const TileArray& src) const;

    // The mode's upper-case name, "unknown" outside 0 .. 21.
    static const char* modeName(std::int32_t mode) noexcept;

    const BlendParams params;
};

} // namespace hm

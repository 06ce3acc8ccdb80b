#pragma once
// The difference of an image (source 1) and its blurred version (source 2) around a
// brightness level: each sample becomes orig + brightness - blur, clamped to the sample
// range (the brightness an 8-bit level, carried to the 16-bit scale for RGB16).  Any
// colour mode but RGB8 and RGB16 fails the tile with "HighPass can't handle the color
// mode %d".
//
// Threads: run on many workers at once, each reading the knob and its source tiles and
// writing only its own output tile.

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/HighPassParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <cstdint>
#include <iosfwd>

namespace hm {

class HighPass : public SimpleFilter<HighPass, 2>, public HasSimpleNeeds {
public:
    HighPass(const HighPassParams& params, ConstPixelNodePtr orig, ConstPixelNodePtr blur);

    // "HighPass(\"" id "\", brightness=" knob ", src1=" orig ", src2=" blur ")"
    void print(std::ostream& os) const override;

    // The brightness on the sample scale, once per tile.
    template <class Px>
    std::int64_t rowState(GraphRunnerContext&) const
    {
        return levelForSample<Px>(knobInt(params.brightness));
    }

    template <class Px>
    void runRow(std::int64_t brightness, const Row<Px>& row) const
    {
        const typename Px::Sample* orig = row.src[0];
        const typename Px::Sample* blur = row.src[1];
        for (int i = 0; i < row.width * 3; ++i)
            row.dst[i] = clampSample<Px>(std::int64_t(orig[i]) + brightness - blur[i]);
    }

    const HighPassParams params;
};

} // namespace hm

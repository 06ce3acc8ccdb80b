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

#include <algorithm>
#include <cstdint>
#include <iosfwd>

namespace hm {

class HighPass : public SimpleFilter<HighPass, 2>, public HasSimpleNeeds {
public:
    HighPass(const HighPassParams& params, ConstPixelNodePtr orig, ConstPixelNodePtr blur);

    // "HighPass(\"" id "\", brightness=" knob ", src1=" orig ", src2=" blur ")"
    void print(std::ostream& os) const override;

    // The brightness on the sample scale, once per tile, held within +-2^17: every sum
    // beyond that clamps alike, and the row sums then fit 32 bits.
    template <class Px>
    std::int32_t rowState(GraphRunnerContext&) const
    {
        return std::clamp(levelForSample<Px>(knobInt(params.brightness)), -kBrightnessLimit, kBrightnessLimit);
    }

    template <class Px>
    void runRow(std::int32_t brightness, const Row<Px>& row) const;

    static constexpr std::int32_t kBrightnessLimit = 1 << 17;

    const HighPassParams params;
};

} // namespace hm

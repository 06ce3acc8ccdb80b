#pragma once
// Sharpens an image (source 1) against its blurred version (source 2): where a sample
// differs from its blurred value by more than threshold / amount, it is pushed away
// from it, orig + amount * (orig - blur), truncated and clamped to the sample range;
// elsewhere it stays.  Both steps are exact: the test is |blur - orig| * |amount| >
// threshold (the threshold negated for a negative amount, as dividing by it flips the
// test), the truncation that of the exact value.  The threshold is an 8-bit level
// (carried to the 16-bit scale for RGB16).  Amount 0 (or NaN) leaves every sample.  Any
// colour mode but RGB8 and RGB16 fails the tile with "UnsharpMask can't handle the
// color mode %d".
//
// Threads: run on many workers at once, each reading the knobs and its source tiles
// and writing only its own output tile.

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/UnsharpMaskParams.h"

#include <cmath>
#include <cstdint>
#include <iosfwd>

namespace hm {

class UnsharpMask : public SimpleFilter<UnsharpMask, 2>, public HasSimpleNeeds {
public:
    // Per tile: the amount, and the threshold its products must exceed (negated for a
    // negative amount).  Amount 0 or NaN gives 0 and an infinite threshold.
    struct Levels {
        double amount;
        double threshold;
    };

    UnsharpMask(const UnsharpMaskParams& params, ConstPixelNodePtr orig, ConstPixelNodePtr blur);

    // "UnsharpMask(\"" id "\", threshold=" knob ", src1=" orig ", src2=" blur ")"
    void print(std::ostream& os) const override;

    template <class Px>
    Levels rowState(GraphRunnerContext&) const
    {
        const double t = levelForSample<Px>(knobInt(params.threshval));
        const double a = knobFloat(params.amount);
        if (!(a != 0.0) || std::isnan(a))
            return {0.0, INFINITY};
        return {a, a > 0.0 ? t : -t};
    }

    template <class Px>
    void runRow(const Levels& k, const Row<Px>& row) const;

    const UnsharpMaskParams params;
};

} // namespace hm

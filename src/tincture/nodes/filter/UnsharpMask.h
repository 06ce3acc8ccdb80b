#pragma once
// Sharpens an image (source 1) against its blurred version (source 2): where a sample
// differs from its blurred value by more than threshold / amount, it is pushed away
// from it, orig + amount * (orig - blur), truncated and clamped to the sample range;
// elsewhere it stays.  The threshold is an 8-bit level (carried to the 16-bit scale
// for RGB16).  Amount 0 (or NaN) leaves every sample.  Any colour mode but RGB8 and
// RGB16 fails the tile with "UnsharpMask can't handle the color mode %d".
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
#include <cstdlib>
#include <iosfwd>

namespace hm {

class UnsharpMask : public SimpleFilter<UnsharpMask, 2>, public HasSimpleNeeds {
public:
    struct Levels {
        long double limit;  // |blur - orig| must exceed it
        long double amount;
    };

    UnsharpMask(const UnsharpMaskParams& params, ConstPixelNodePtr orig, ConstPixelNodePtr blur);

    // "UnsharpMask(\"" id "\", threshold=" knob ", src1=" orig ", src2=" blur ")"
    void print(std::ostream& os) const override;

    template <class Px>
    Levels rowState(GraphRunnerContext&) const
    {
        const long double t = levelForSample<Px>(knobInt(params.threshval));
        const long double a = knobFloat(params.amount);
        // Amount 0 or NaN changes nothing: an infinite limit.
        if (!(a != 0.0L) || std::isnan(a))
            return {INFINITY, 0.0L};
        return {t / a, a};
    }

    template <class Px>
    void runRow(const Levels& k, const Row<Px>& row) const
    {
        const typename Px::Sample* orig = row.src[0];
        const typename Px::Sample* blur = row.src[1];
        for (int i = 0; i < row.width * 3; ++i) {
            const std::int32_t d = std::int32_t(blur[i]) - orig[i];
            if (std::abs(d) > k.limit)
                row.dst[i] = clampSample<Px>(saturatingTrunc(orig[i] - k.amount * d));
            else
                row.dst[i] = orig[i];
        }
    }

    const UnsharpMaskParams params;
};

} // namespace hm

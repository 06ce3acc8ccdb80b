#pragma once
// A colour filter blended with the unfiltered pixel: each sample c with its filter
// level K (an 8-bit level, carried to the 16-bit scale for RGB16) gives
// f = c * K / full scale, and the output is f * amount + c * (1 - amount), truncated
// and clamped to the sample range.  Amount 0 leaves every sample unchanged.  Any colour
// mode but RGB8 and RGB16 fails the tile with "PhotoFilter can't handle the color mode
// %d".
//
// Threads: run on many workers at once, each reading the knobs and its source tile and
// writing only its own output tile.

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/PhotoFilterParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <array>
#include <cstdint>
#include <iosfwd>

namespace hm {

class PhotoFilter : public SimpleFilter<PhotoFilter, 1>, public HasSimpleNeeds {
public:
    // The filter levels on the sample scale and the amount, once per tile.
    struct Levels {
        std::array<std::int32_t, 3> level;
        float amount;
    };

    PhotoFilter(const PhotoFilterParams& params, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;

    template <class Px>
    Levels rowState(GraphRunnerContext&) const
    {
        return {{level<Px>(params.red), level<Px>(params.green), level<Px>(params.blue)}, knobFloat(params.amount)};
    }

    template <class Px>
    void runRow(const Levels& k, const Row<Px>& row) const
    {
        const typename Px::Sample* src = row.src[0];
        const double keep = 1.0 - double(k.amount);
        for (int i = 0; i < row.width * 3; i += 3)
            for (int c = 0; c < 3; ++c) {
                const std::int64_t s = src[i + c];
                const std::int64_t f = clampSample<Px>(s * k.level[c] / Px::kMax);
                row.dst[i + c] = clampSample<Px>(saturatingTrunc(double(f) * k.amount + double(s) * keep));
            }
    }

    const PhotoFilterParams params;

private:
    template <class Px>
    static std::int32_t level(const Knob& knob)
    {
        return levelForSample<Px>(numberKnobValueInt(knob));
    }
};

} // namespace hm

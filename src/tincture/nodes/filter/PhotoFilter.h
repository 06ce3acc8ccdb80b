#pragma once
// A colour filter blended with the unfiltered pixel: each sample c with its filter
// level K (an 8-bit level, carried to the 16-bit scale for RGB16) gives
// f = c * K / full scale, rounded to the nearest sample (halves up) and clamped, and the
// output is f * amount + c * (1 - amount), truncated and clamped to the sample range.
// Amount 0 leaves every sample unchanged.  Any colour mode but RGB8 and RGB16 fails the
// tile with "PhotoFilter can't handle the color mode %d".
//
// Threads: run on many workers at once, each reading the knobs and its source tile and
// writing only its own output tile.

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/PhotoFilterParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/mapChannels8.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <type_traits>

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

    // For RGB8 the output of every sample value of each channel, looked up per sample.
    using Tables8 = std::array<std::array<std::uint8_t, 256>, 3>;

    // The levels, once per tile; for RGB8 the tables made from them.
    template <class Px>
    auto rowState(GraphRunnerContext&) const
    {
        const Levels k{{level<Px>(params.red), level<Px>(params.green), level<Px>(params.blue)},
                       knobFloat(params.amount)};
        if constexpr (std::is_same_v<Px, RGB8>) {
            Tables8 t;
            for (int c = 0; c < 3; ++c)
                for (int v = 0; v < 256; ++v)
                    t[c][v] = filtered<RGB8>(k, c, v);
            return t;
        } else {
            return k;
        }
    }

    template <class Px, class State>
    void runRow(const State& k, const Row<Px>& row) const
    {
        const typename Px::Sample* src = row.src[0];
        if constexpr (std::is_same_v<Px, RGB8>) {
            mapChannels8({k[0].data(), k[1].data(), k[2].data()}, src, row.dst, row.width);
        } else {
            for (int i = 0; i < row.width * 3; i += 3)
                for (int c = 0; c < 3; ++c)
                    row.dst[i + c] = filtered<Px>(k, c, src[i + c]);
        }
    }

    const PhotoFilterParams params;

private:
    // The output of sample s of channel c.
    template <class Px>
    static typename Px::Sample filtered(const Levels& k, int c, std::int64_t s)
    {
        const double keep = 1.0 - double(k.amount);
        // Rounded, on purpose, not truncated as in the plain c * K / F: a truncated f
        // lies up to a level lower at 8 bits than at 16, so the depths would differ.
        const std::int64_t f = clampSample<Px>(floorDiv(2 * s * k.level[c] + Px::kMax, 2 * std::int64_t(Px::kMax)));
        return clampSample<Px>(saturatingTrunc(double(f) * k.amount + double(s) * keep));
    }

    template <class Px>
    static std::int32_t level(const Knob& knob)
    {
        return levelForSample<Px>(numberKnobValueInt(knob));
    }
};

} // namespace hm

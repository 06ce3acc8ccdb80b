#pragma once
// Hue, saturation and lightness changes by hue slices.  Preflight sums the slices into a
// table of one entry per whole degree of hue; each pixel goes through HSL, takes the
// entry of its hue (hue shift, saturation change, per-hue and master lightness) and comes
// back to RGB.  A slice's four angles rise from its lower feather to its lower bound,
// stay full to its upper bound and fall to its upper feather; a slice that closes on
// itself is a master adjustment of every hue.
//
// Knob values come from files: an angle outside 0 .. 360 is reduced into 0 .. 359 and
// a hue shift to less than a turn (keeping its sign), so no slice indexes outside the
// table or visits more than four turns; NaN saturation or lightness adds nothing.  Any
// colour mode but RGB8 and RGB16 fails the tile with "HueSat can't handle the color
// mode %d" (preflight accepts every mode: the table does not depend on it).
//
// Threads: preflight builds the table once; run on many workers at once, each reading
// the table and its source tile and writing only its own output tile.

#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/HueSatParams.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <iosfwd>

namespace hm {

class HueSat : public SimpleFilter<HueSat, 1>, public HasSimpleNeeds {
public:
    // The summed changes of one degree of hue.
    struct Entry {
        float hueShift = 0.0f;         // in turns
        float saturation = 0.0f;       // -1 .. 1
        float lightness = 0.0f;        // factor of the per-hue lightness step
        float masterLightness = 0.0f;  // of the whole-circle slices, in the lightness knob's unit
    };
    using Table = std::array<Entry, 360>;
    using TablePtr = boost::shared_ptr<const Table>;

    HueSat(const HueSatParams& params, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    // The table of the slices' knobs as they are now.
    Table buildTable() const;

    // The table as the row kernel reads it: each degree's fields side by side (a kernel
    // reads two at once), the saturation already through F (see saturationFactor) and
    // the master lightness as a fraction, and whether any degree has a lightness step of
    // either kind (a kernel may skip a step that no degree has).
    struct RowTable {
        struct alignas(16) Degree {
            float hueShift;
            float saturationFactor;
            float lightness;
            float masterFraction;
        };
        Degree degrees[360];
        bool lightnessSteps;
        bool masterSteps;
    };
    using RowTablePtr = boost::shared_ptr<const RowTable>;
    static RowTable rowTableOf(const Table& table) noexcept;

    template <class Px>
    RowTablePtr rowState(GraphRunnerContext& ctx) const
    {
        return contextOf<RowTable>(ctx);
    }

    template <class Px>
    void runRow(const RowTablePtr& table, const Row<Px>& row) const
    {
        mapRow(*table, row.src[0], row.dst, row.width);
    }

    // width pixels through the table, in vector lanes as wide as the processor has.
    static void mapRow(const RowTable& table, const std::uint8_t* in, std::uint8_t* out, int width) noexcept;
    static void mapRow(const RowTable& table, const std::uint16_t* in, std::uint16_t* out, int width) noexcept;

    const HueSatParams params;

    // F(σ): steeper towards 1 for a rise, σ itself for a cut.
    static float saturationFactor(float sigma) noexcept
    {
        if (sigma > 0.0f) {
            const float d = sigma - 1.01f;
            return -1.0f / d - 1.01f;
        }
        return sigma;
    }
};

} // namespace hm

#pragma once
// Black or white by the mean of a pixel's three samples: white (full scale) when the
// truncated mean reaches the threshold (an 8-bit level), black otherwise.  A 16-bit
// pixel is judged by its samples reduced to 8 bits (rounded), so an image gives the
// same picture at both depths.  The 256-entry table is built once per run in the
// preflight.  Any colour mode but RGB8 and RGB16 fails the tile with "Threshold can't
// handle the color mode %d".
//
// Threads: preflight on the preparing thread; run on many workers at once, each reading
// the table and its source tile and writing only its own output tile.

#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/ThresholdParams.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <iosfwd>

namespace hm {

class Threshold : public SimpleFilter<Threshold, 1>, public HasSimpleNeeds {
public:
    // Entry m: 255 when m >= the threshold, else 0.
    using Table = std::array<std::uint8_t, 256>;
    using TablePtr = boost::shared_ptr<const Table>;

    Threshold(const ThresholdParams& params, ConstPixelNodePtr source);

    // "Threshold(\"" id "\", threshold=" knob ", src=" source ")"
    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    static Table buildTable(std::int32_t threshold);

    template <class Px>
    TablePtr rowState(GraphRunnerContext& ctx) const
    {
        return contextOf<Table>(ctx);
    }

    template <class Px>
    void runRow(const TablePtr& table, const Row<Px>& row) const
    {
        const typename Px::Sample* src = row.src[0];
        for (int i = 0; i < row.width * 3; i += 3) {
            const std::uint32_t mean = (to8<Px>(src[i]) + to8<Px>(src[i + 1]) + to8<Px>(src[i + 2])) / 3;
            const typename Px::Sample v = (*table)[mean] ? Px::kMax : 0;
            row.dst[i] = row.dst[i + 1] = row.dst[i + 2] = v;
        }
    }

    const ThresholdParams params;

private:
    // A sample on the 8-bit scale, rounded; samples above full scale count as full.
    template <class Px>
    static std::uint32_t to8(std::uint32_t s)
    {
        if constexpr (Px::kMax == 255)
            return s;
        else
            return (std::min<std::uint32_t>(s, Px::kMax) * 255 + Px::kMax / 2) / Px::kMax;
    }
};

} // namespace hm

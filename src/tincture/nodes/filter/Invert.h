#pragma once
// The negative of its one source: every sample v becomes 255 - v (RGB8) or 32768 - v
// (RGB16, modulo 65536, so inverting twice restores every sample).  Any other colour
// mode fails the tile with "Invert can't handle the color mode %d".  Its only parameter
// is its name.
//
// Threads: run on many workers at once, each reading its source tile and writing only
// its own output tile.

#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <iosfwd>
#include <string>

namespace hm {

class Invert : public SimpleFilter<Invert, 1>, public HasSimpleNeeds {
public:
    Invert(std::string name, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;

    template <class Px>
    void runRow(const NoRowState&, const Row<Px>& row) const
    {
        using Sample = typename Px::Sample;
        // Pointers in locals: a store through row.dst could otherwise change row itself.
        const Sample* src = row.src[0];
        Sample* dst = row.dst;
        const int n = row.width * 3;
        for (int i = 0; i < n; ++i)
            dst[i] = static_cast<Sample>(Px::kMax - src[i]);
    }

    const std::string name;
};

} // namespace hm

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

#include <cstdint>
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
        invertSamples(row.src[0], row.dst, row.width * 3);
    }

    // dst[i] = kMax - src[i] for n samples, in vector lanes; src and dst are the same row
    // or do not overlap.
    static void invertSamples(const std::uint8_t* src, std::uint8_t* dst, int n) noexcept;
    static void invertSamples(const std::uint16_t* src, std::uint16_t* dst, int n) noexcept;

    const std::string name;
};

} // namespace hm

#pragma once
// Repeated moving averages over a gathered image: the kernel of the blur filter.
//
// A window of radius r (in sixteenths of a pixel, v = r / 16, f = r % 16) weighs the
// samples at q - v .. q + v by 16 and the two at q - v - 1 and q + v + 1 by f; the
// result is (sum + r + 8) / (2r + 16), truncated: the weighted mean rounded to nearest.
// The + 8 is on purpose: the plain form's (sum + r) loses up to half a level per pass,
// darkening a 3-iteration 8-bit blur by about two levels against the 16-bit one.
// Each iteration is a horizontal pass then a vertical one; positions outside the
// gathered image repeat its edge pixels.  Prefix sums along a row and running sums
// down the columns make a pass cost the same per sample whatever the radius; each
// step handles a whole row of independent samples, so it vectorises.
//
// An iteration reads `reach` pixels on each side, so an output tile is exact when the
// gathered image covers it grown by the sum of the reaches (clipped to the image): a
// tiled result then equals the whole image blurred at once.  Each pass computes only
// what the later passes still read.  Sums are 32-bit while the largest window total
// fits, 64-bit beyond.  The same holds for blocks of one tile: a large tile is blurred
// block by block, each block's passes in a buffer of its own that stays in cache (the
// first pass reads the source, the later ones work in place, the last writes the tile).
//
// Threads: any worker, many tiles at once; each call writes only its own buffers and
// the output tile.  On a pool worker the blocks are forked and joined (forkRowBands);
// a tile of a few large blocks has each pass forked in bands instead (runInBands).
// The block buffers are the thread's scratch (ScratchBlock), not fresh pages per tile.

#include "tincture/Image.h"
#include "tincture/Tile.h"

#include <cstdint>
#include <vector>

namespace hm {

class BoxBlur {
public:
    // Pixels a window of r sixteenths reads on each side: v, plus 1 when f > 0.
    static constexpr std::int32_t reach(std::int32_t r) noexcept { return r / 16 + (r % 16 != 0); }
    // The sum of the reaches of the iterations.
    static std::int32_t reach(const std::vector<std::int32_t>& radii) noexcept;

    // The radii (sixteenths) of n iterations sharing `total` sixteenths, the first
    // total mod n one sixteenth larger.  n >= 1.
    static std::vector<std::int32_t> split(std::int32_t total, std::int32_t n);

    // Blurs `source` with one iteration per radius into dst (within source's bounds,
    // which must hold samples).  Px is RGB8 or RGB16.
    template <class Px>
    static void run(const Image& source, const Tile& dst, const std::vector<std::int32_t>& radii);
};

} // namespace hm

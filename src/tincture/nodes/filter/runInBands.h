#pragma once
// Splits the items begin .. end of one tile's work (rows or columns) into bands and
// calls band(first, last) for each, last exclusive, through forkRowBands; this picks
// the number of bands from the work's size.  On a pool worker, when the work is
// large (`cost` in samples), the bands are forked so that idle workers can steal them:
// images with few, large tiles then still use every worker.  Every band is joined
// before it returns, also when one fails (its failure is rethrown); a band cancelled
// instead of run fails the tile.  Off the pool (tests, tools) the bands run inline.
//
// Threads: the bands run at once on several workers: each must write only its own
// items.

#include <cstdint>
#include <functional>

namespace hm {

using BandFunction = std::function<void(std::int32_t first, std::int32_t last)>;

void runInBands(std::int32_t begin, std::int32_t end, std::int64_t cost, const BandFunction& band);

} // namespace hm

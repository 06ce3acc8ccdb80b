#pragma once
// What a node that hands out per-channel tone tables offers the Lut filter (its second
// source).  The tables belong to the provider's state for one run: they are filled by
// the provider's own tile, and a consumer reads them only after that tile is done (the
// tile dependencies order the two), so the pointers need no lock.  They stay valid as
// long as the run's context lives.
//
// Threads: any worker, many at once, once the provider's tile is done.

#include <cstdint>

namespace hm {

class GraphRunnerContext;

class LutProvider {
public:
    virtual ~LutProvider() = default;

    // Three 256-entry tables laid end to end, red first, then green, then blue: entry v
    // of a table is the output for sample value v.
    virtual const std::uint8_t* tables8(GraphRunnerContext& ctx) const = 0;
    // Three 32769-entry tables (sample values 0 .. 32768), red, green, blue.
    virtual const std::uint16_t* tables16(GraphRunnerContext& ctx) const = 0;
};

} // namespace hm

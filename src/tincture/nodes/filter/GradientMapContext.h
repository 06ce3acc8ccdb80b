#pragma once
// The per-run tables of a GradientMap: for each output channel (red, green, blue) one
// entry per source sample value 0 .. Px::kMax.  Built by the preflight, then only read
// by every tile task at once.

#include "tincture/nodes/filter/LUTContext.h"

#include <array>
#include <cstddef>

namespace hm {

template <class Px>
struct GradientMapContext {
    using Sample = typename Px::Sample;
    using Table = typename LUTContext<Px>::Table;

    // Each dst pixel is (T0[R], T1[R], T2[R]) of the src pixel's red sample R.
    void mapRow(const Sample* src, Sample* dst, int width) const noexcept
    {
        for (int i = 0; i < width * 3; i += 3) {
            const std::size_t s = LUTContext<Px>::index(src[i]);
            for (int c = 0; c < 3; ++c)
                dst[i + c] = tables[std::size_t(c)][s];
        }
    }

    std::array<Table, 3> tables{};
};

} // namespace hm

#pragma once
// The per-run tables of a GradientMap: for each output channel (red, green, blue) one
// entry per source sample value 0 .. Px::kMax.  Built by the preflight, then only read
// by every tile task at once.  For RGB8 the preflight also packs the three tables into
// one (pack), so that a pixel takes one lookup and one word store.

#include "tincture/nodes/filter/LUTContext.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace hm {

template <class Px>
struct GradientMapContext {
    using Sample = typename Px::Sample;
    using Table = typename LUTContext<Px>::Table;

    // Each dst pixel is (T0[R], T1[R], T2[R]) of the src pixel's red sample R.  dst may
    // equal src.
    void mapRow(const Sample* src, Sample* dst, int width) const noexcept
    {
        if constexpr (std::is_same_v<Px, RGB8>) {
            if (width <= 0)
                return;
            // The four-byte store of a pixel runs into the next pixel's red sample, so
            // that sample is read first.
            std::size_t s = src[0];
            for (int i = 0; i + 1 < width; ++i) {
                const std::size_t next = src[3 * i + 3];
                std::memcpy(dst + 3 * i, &packed[s], 4);
                s = next;
            }
            std::memcpy(dst + 3 * (width - 1), &packed[s], 3);
        } else {
            for (int i = 0; i < width * 3; i += 3) {
                const std::size_t s = LUTContext<Px>::index(src[i]);
                for (int c = 0; c < 3; ++c)
                    dst[i + c] = tables[std::size_t(c)][s];
            }
        }
    }

    // RGB8: fills packed from the finished tables.
    void pack() noexcept
    {
        if constexpr (std::is_same_v<Px, RGB8>)
            for (std::size_t i = 0; i < 256; ++i) {
                const Sample bytes[4] = {tables[0][i], tables[1][i], tables[2][i], 0};
                std::memcpy(&packed[i], bytes, 4);
            }
    }

    std::array<Table, 3> tables{};
    // RGB8: entry i holds the bytes T0[i], T1[i], T2[i], 0 in memory order.
    std::array<std::uint32_t, std::is_same_v<Px, RGB8> ? 256 : 0> packed{};
};

} // namespace hm

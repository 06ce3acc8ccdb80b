#pragma once
// The tables of one AutoLevels node in one run: three tables of Px::kMax + 1 entries
// (red, green, blue, end to end), zero until the node's single tile fills them.
//
// Threads: written once by that tile's task; read afterwards by the Lut tiles, which the
// tile dependencies order after it.

#include <cstddef>
#include <vector>

namespace hm {

template <class Px>
struct AutoLevelsContext {
    static constexpr std::size_t kEntries = std::size_t(Px::kMax) + 1;

    std::vector<typename Px::Sample> tables = std::vector<typename Px::Sample>(3 * kEntries);
};

} // namespace hm

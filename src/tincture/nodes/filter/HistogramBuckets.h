#pragma once
// Per-channel counts of sample values: three channels (red, green, blue) of one bucket
// per possible sample value, 256 for RGB8 and 32769 (0 .. 32768) for RGB16.  Counts are
// 64-bit: a whole image's sum exceeds 32 bits.  A plain value.

#include <array>
#include <cstdint>
#include <vector>

namespace hm {

using HistogramChannel = std::vector<std::int64_t>;
using HistogramBuckets = std::array<HistogramChannel, 3>;

// Three channels of `size` zero counts.
inline HistogramBuckets zeroBuckets(std::size_t size)
{
    return {HistogramChannel(size), HistogramChannel(size), HistogramChannel(size)};
}

} // namespace hm

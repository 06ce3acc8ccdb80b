#pragma once
// Sliding-histogram storage for 16-bit samples: for each of the three channels n
// histograms over the 32769 levels 0 .. 32768, each with a coarse companion of 257
// bins of 128 levels, so that a walk over a window's levels (the median) visits the
// coarse bins first.  A sample above 32768 counts as 32768.  Allocated once, by the
// kernel call that owns it; never shared between threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hm {

class WideRunStorage {
public:
    using Sample = std::uint16_t;
    static constexpr int kLevels = 0x8000 + 1;
    static constexpr int kCoarseShift = 7;
    static constexpr int kCoarseBins = ((kLevels - 1) >> kCoarseShift) + 1;

    explicit WideRunStorage(int n)
        : n_(n < 1 ? 1 : n), fine_(std::size_t(3) * n_ * kLevels), coarse_(std::size_t(3) * n_ * kCoarseBins)
    {
    }

    static std::string name() { return "WideRunStorage"; }
    int count() const noexcept { return n_; }
    static unsigned levelOf(Sample v) noexcept { return v < kLevels ? v : kLevels - 1; }
    const std::int32_t* hist(int c, int j) const noexcept { return fine_.data() + (std::size_t(c) * n_ + j) * kLevels; }
    const std::int32_t* coarse(int c, int j) const noexcept
    {
        return coarse_.data() + (std::size_t(c) * n_ + j) * kCoarseBins;
    }
    void add(int c, int j, unsigned level, std::int32_t d) noexcept
    {
        const std::size_t h = std::size_t(c) * n_ + j;
        fine_[h * kLevels + level] += d;
        coarse_[h * kCoarseBins + (level >> kCoarseShift)] += d;
    }
    void clear() noexcept
    {
        std::fill(fine_.begin(), fine_.end(), 0);
        std::fill(coarse_.begin(), coarse_.end(), 0);
    }

private:
    int n_;
    std::vector<std::int32_t> fine_;
    std::vector<std::int32_t> coarse_;
};

} // namespace hm

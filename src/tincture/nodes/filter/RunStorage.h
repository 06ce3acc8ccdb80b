#pragma once
// Sliding-histogram storage sized at run time: for each of the three channels n
// histograms of 256 int32 counts (the core and the difference histograms of a band,
// see SlidingHistogramBands.h), plus the level step s of the surface blur.  Allocated
// once, by the kernel call that owns it; never shared between threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hm {

class RunStorage {
public:
    using Sample = std::uint8_t;
    static constexpr int kLevels = 256;

    // n >= 1 histograms per channel; s is kept for the kernel (clamped to at least 1).
    RunStorage(int n, int s) : n_(n < 1 ? 1 : n), step_(s < 1 ? 1 : s), counts_(std::size_t(3) * n_ * kLevels) {}

    static std::string name() { return "RunStorage"; }
    int count() const noexcept { return n_; }
    int levelStep() const noexcept { return step_; }
    std::int32_t* hist(int c, int j) noexcept { return counts_.data() + (std::size_t(c) * n_ + j) * kLevels; }
    const std::int32_t* hist(int c, int j) const noexcept
    {
        return counts_.data() + (std::size_t(c) * n_ + j) * kLevels;
    }
    static unsigned levelOf(Sample v) noexcept { return v; }
    void add(int c, int j, unsigned level, std::int32_t d) noexcept { hist(c, j)[level] += d; }
    void clear() noexcept { std::fill(counts_.begin(), counts_.end(), 0); }

private:
    int n_;
    int step_;
    std::vector<std::int32_t> counts_;
};

} // namespace hm

#pragma once
// Sliding-histogram storage of fixed capacity inside the owning call's own memory: for
// each of the three channels up to N histograms of 256 int32 counts, of which the first
// n are used.  No allocation; the level step is always 1.  Never shared between threads.

#include "util/Assert.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hm {

template <int N>
class RunSmallStorage {
public:
    using Sample = std::uint8_t;
    static constexpr int kLevels = 256;

    explicit RunSmallStorage(int n) : n_(n)
    {
        HM_ASSERT(n >= 1 && n <= N);
    }

    static std::string name() { return "RunSmallStorage<" + std::to_string(N) + ">"; }
    int count() const noexcept { return n_; }
    static constexpr int levelStep() noexcept { return 1; }
    std::int32_t* hist(int c, int j) noexcept { return counts_.data() + (std::size_t(c) * n_ + j) * kLevels; }
    const std::int32_t* hist(int c, int j) const noexcept
    {
        return counts_.data() + (std::size_t(c) * n_ + j) * kLevels;
    }
    static unsigned levelOf(Sample v) noexcept { return v; }
    void add(int c, int j, unsigned level, std::int32_t d) noexcept { hist(c, j)[level] += d; }
    void clear() noexcept { std::fill_n(counts_.begin(), std::size_t(3) * n_ * kLevels, 0); }

private:
    int n_;
    std::array<std::int32_t, std::size_t(3) * N * kLevels> counts_{};
};

} // namespace hm

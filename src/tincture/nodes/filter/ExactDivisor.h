#pragma once
// Unsigned division by a divisor fixed for a whole pass, as one multiplication and one
// shift: n / d exactly (truncated) for every n below 2^31.  The moving averages divide
// every sample by the same window weight; a hardware division there would cost more
// than the rest of the pass.  A plain value; any thread.

#include <bit>
#include <cstdint>

namespace hm {

class ExactDivisor {
public:
    // Numerators must stay below this.
    static constexpr std::uint32_t kLimit = std::uint32_t(1) << 31;

    // d >= 1.  With 2^s >= 2^31 * d and m = ceil(2^s / d), the error of n * m / 2^s
    // stays below 1 / d for n < 2^31, so the floor is exact; m fits in 32 bits.
    explicit constexpr ExactDivisor(std::uint32_t d) noexcept
        : shift_(31 + (d <= 1 ? 0 : 32 - std::countl_zero(d - 1))),
          multiplier_(static_cast<std::uint32_t>(((std::uint64_t(1) << shift_) + d - 1) / d))
    {
    }

    constexpr std::uint32_t operator()(std::uint32_t n) const noexcept
    {
        return static_cast<std::uint32_t>((std::uint64_t(n) * multiplier_) >> shift_);
    }

private:
    int shift_;
    std::uint32_t multiplier_;
};

} // namespace hm

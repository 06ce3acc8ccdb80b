#pragma once
// The 8-bit grey level of a relative luminance y, as GreyThroughLab computes it:
// trunc((116 phi(y) - 16) * 2.55) in double, clamped to 0 .. 255 (`direct`).  The level
// only climbs with y, 255 steps in all, so it is looked up instead of computed: by the
// high bits of y's float, in buckets of 2^13 consecutive floats.  A bucket holds its
// level, or, where a step falls inside it, its lower level and the step's threshold in
// `steps_`; the rare bucket with two steps, and any y beyond the table, computes the
// level directly.  The lookup equals `direct` for every y.
//
// Threads: built once, on first use; then only read, by any thread.

#include <array>
#include <bit>
#include <cstdint>

namespace hm {

class LightnessLevels8 {
public:
    static const LightnessLevels8& instance();

    static std::uint8_t direct(float y) noexcept;

    std::uint8_t operator()(float y) const noexcept
    {
        const std::uint32_t bucket = std::bit_cast<std::uint32_t>(y) >> kShift;
        const std::uint16_t e = bucket < kBuckets ? buckets_[bucket] : kDirect;
        if (e & kDirect) [[unlikely]]
            return direct(y);
        const std::uint8_t low = std::uint8_t(e);
        return std::uint8_t(low + ((e >> 8) & std::uint8_t(y >= steps_[low + 1])));
    }

private:
    LightnessLevels8();

    static constexpr int kShift = 13;
    static constexpr std::uint16_t kStep = 0x100;    // the level climbs by one inside
    static constexpr std::uint16_t kDirect = 0x200;  // compute the level
    // Every float from 0 up to a little above 1 (a sum of the luminance weights may
    // round just above it).
    static constexpr std::uint32_t kBuckets = (std::bit_cast<std::uint32_t>(1.0f) >> kShift) + 2;

    std::array<std::uint16_t, kBuckets> buckets_;
    std::array<float, 257> steps_;  // steps_[k]: the smallest y of level k, where a bucket needs it
};

} // namespace hm

/*
 * Fills the table of grey levels by computing the level at both ends of each bucket, and searches
 * for the step where the ends differ by one.
 */
#include "tincture/nodes/filter/LightnessLevels8.h"

#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/Lab.h"
#include "tincture/nodes/filter/RGB8.h"

#include <limits>

namespace hm {

const LightnessLevels8& LightnessLevels8::instance()
{
    static const LightnessLevels8 levels;
    return levels;
}

std::uint8_t LightnessLevels8::direct(float y) noexcept
{
    const float l = 116.0f * Lab::phi(y) - 16.0f;
    return std::uint8_t(clampSample<RGB8>(saturatingTrunc(double(l) * 2.55)));
}

LightnessLevels8::LightnessLevels8()
{
    steps_.fill(std::numeric_limits<float>::infinity());
    const auto at = [](std::uint32_t bits) { return direct(std::bit_cast<float>(bits)); };
    for (std::uint32_t b = 0; b < kBuckets; ++b) {
        const std::uint32_t first = b << kShift, last = first + ((1u << kShift) - 1);
        const std::uint8_t low = at(first), high = at(last);
        if (high == low) {
            buckets_[b] = low;
        } else if (high == low + 1) {
            // The first float of the higher level, by bisection.
            std::uint32_t lo = first, hi = last;
            // Positive floats sort like their bit patterns, so the patterns can be halved as
            // integers. at(lo) stays low and at(hi) stays high, and the gap of 8191 closes in at
            // most 13 rounds.
            while (hi - lo > 1) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                (at(mid) == low ? lo : hi) = mid;
            }
            // A level begins in just one bucket, so no other bucket writes this slot.
            steps_[high] = std::bit_cast<float>(hi);
            buckets_[b] = std::uint16_t(low | kStep);
        } else {
            buckets_[b] = kDirect;
        }
    }
}

} // namespace hm

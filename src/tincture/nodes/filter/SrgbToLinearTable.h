#pragma once
// The linear intensity (0 .. 1, single precision) of every sample value of the pixel tag
// Px, decoded from sRGB once so that the Lab-based kernels look a sample up instead of
// raising it to a power: 256 entries for RGB8 (value i / 255), 32769 for RGB16 (value
// i * 2^-15).  Built once per run; then only read, by any thread.

#include "tincture/nodes/filter/ColorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hm {

template <class Px>
class SrgbToLinearTable {
public:
    SrgbToLinearTable() : linear_(static_cast<std::size_t>(Px::kMax) + 1)
    {
        for (std::size_t i = 0; i < linear_.size(); ++i)
            linear_[i] = decode(unitSample<Px>(static_cast<std::int64_t>(i)));
    }

    // The sRGB decoding of one value c (0 .. 1), as each entry holds it.
    static float decode(float c) noexcept
    {
        if (c > 0.04045f) {
            const float base = (c + 0.055f) / 1.055f;
            return std::pow(base, 2.4f);
        }
        return c / 12.92f;
    }

    // The intensity of sample s; a sample beyond full scale (a broken tile) reads as full.
    float operator[](std::int64_t s) const noexcept
    {
        return linear_[static_cast<std::size_t>(std::clamp<std::int64_t>(s, 0, Px::kMax))];
    }

    // Every entry, for kernels whose samples cannot exceed full scale.
    const float* data() const noexcept { return linear_.data(); }

private:
    std::vector<float> linear_;
};

} // namespace hm

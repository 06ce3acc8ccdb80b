/*
 * Works out once what the blur kernels look up for each pixel. The constructor normalises its
 * arguments, chooses the rows per band and fills weights for the mode. It then derives the lane
 * tables from the weights within the threshold and, if the values fit, their 16-bit copies. That
 * order matters, as each table is read from the one before.
 */
#include "tincture/nodes/filter/SurfaceBlurContext.h"

#include "tincture/nodes/filter/FilterMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace hm {

namespace {

void gaussianWeights(std::array<std::int32_t, 512>& w, std::int32_t threshold)
{
    if (threshold == 0) {
        // sigma would be 0: only the centre level is ever read, and any positive weight
        // keeps the sample.
        w[255] = 1;
        return;
    }
    // Threshold 20 gives sigma 15.8 and a peak of 3.2, so the truncated weights are 3 at the
    // centre, 2 at difference 10 and 1 at 20.
    const float sigma = std::sqrt(static_cast<float>(threshold) / 0.08f);
    const float norm = 1.0f / (std::sqrt(6.2831855f) * sigma);
    for (int a = 0; a < 256; ++a) {
        const float exponent = -static_cast<float>(a * a) / (2.0f * sigma * sigma);
        const float e = std::exp(exponent);
        const std::int32_t weight = saturatingTrunc(e * norm * 128.0);
        w[255 + a] = weight;
        w[255 - a] = weight;
    }
}

void peaksWeights(std::array<std::int32_t, 512>& w, std::int64_t t)
{
    // Only B >= t - 256 can reach an index within 0 .. 511.
    for (std::int64_t b = std::max<std::int64_t>(0, t - 256); b < t; ++b) {
        // For t = 10, b = 0 writes 5 at 246 and 266, and b = 5 writes 0 at 251 and 261.
        const auto value = static_cast<std::int32_t>(std::llabs(t / 2 - b));
        for (const std::int64_t i : {256 - t + b, 256 + t - b})
            if (i >= 0 && i <= 511)
                w[static_cast<std::size_t>(i)] = value;
    }
}

} // namespace

SurfaceBlurContext::SurfaceBlurContext(float r, std::int32_t t, std::int32_t s, std::int32_t m)
    : radius(r > 0 ? r : 0.0f), threshold(t), numhist(1), mode(m >= 0 && m <= 3 ? m : 0),
      levelStep(std::clamp<std::int32_t>(s, 1, 256))
{
    const float root = std::sqrt(radius);
    // Radius 100 gives bands of 10 rows; below radius 4 a band is one row.
    numhist = root < 2 ? 1 : saturatingTrunc(root);
    switch (mode) {
    case 0:
        gaussianWeights(weights, threshold);
        break;
    case 1:
        // Favours levels near the centre: difference -55 weighs 200 here and 56 in mode 2, which
        // favours distant ones.
        for (int a = 0; a < 256; ++a)
            weights[a] = weights[511 - a] = a;
        break;
    case 2:
        for (int a = 0; a < 256; ++a)
            weights[a] = weights[511 - a] = 256 - a;
        break;
    default:
        peaksWeights(weights, threshold);
        break;
    }
    // Every table is non-negative, which the lanes' unsigned sums rely on.
    const std::int32_t within = std::clamp(threshold, -1, 255);
    narrowLanes = true;
    // A negative threshold gives within = -1, so the loop does not run and the lane tables stay 0.
    for (std::int32_t d = -within; d <= within; ++d) {
        const std::int32_t w = weights[std::size_t(255 + d)];
        laneWeights[std::size_t(kLanePad + 255 + d)] = static_cast<std::uint32_t>(w);
        laneWeightedDifferences[std::size_t(kLanePad + 255 + d)] =
            static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(d);
        // Mode 2 at d = -200 gives 201 * 200 = 40200, which rules out the 16-bit tables.
        narrowLanes = narrowLanes &&
                      std::max<std::int64_t>(w, std::int64_t(w) * std::abs(d)) <= std::numeric_limits<std::int16_t>::max();
    }
    if (narrowLanes)
        for (std::size_t i = 0; i < laneWeights.size(); ++i) {
            narrowWeights[i] = static_cast<std::int16_t>(laneWeights[i]);
            narrowWeightedDifferences[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(laneWeightedDifferences[i]));
        }
}

std::int32_t SurfaceBlurContext::windowRadius() const noexcept { return std::max(1, saturatingTrunc(radius)); }

} // namespace hm

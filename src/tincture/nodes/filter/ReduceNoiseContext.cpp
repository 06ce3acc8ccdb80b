/*
 * Corrects the two settings, then tabulates the conductance for every 16-bit sample difference
 * from 0 to 32768.
 */
#include "tincture/nodes/filter/ReduceNoiseContext.h"

#include <algorithm>
#include <cmath>

namespace hm {

ReduceNoiseContext::ReduceNoiseContext(std::int32_t a, std::int32_t m)
    : amount(std::clamp<std::int32_t>(a, 0, kMaxAmount)), mode(m == 1 ? 1 : 0), conductance16(0x8000 + 1)
{
    // The last entry, 32768, stands for 255 levels.
    for (std::size_t d = 0; d < conductance16.size(); ++d)
        conductance16[d] = conductance(mode, static_cast<long double>(d) * 255 / 0x8000);
}

float ReduceNoiseContext::conductance(std::int32_t mode, long double d)
{
    if (mode == 1) {
        const float exponent = static_cast<float>(-(d / 20) * (d / 20));
        return static_cast<float>(std::pow(static_cast<long double>(2.7182817f), static_cast<long double>(exponent)));
    }
    // 1 at d = 0, 0.5 at d = 10, 0.2 at d = 20.
    return static_cast<float>(1 / ((d / 10) * (d / 10) + 1));
}

} // namespace hm

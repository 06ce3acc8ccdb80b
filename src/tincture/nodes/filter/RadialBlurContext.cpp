/*
 * Tabulates sines and cosines once at construction, then derives from a rectangle's farthest
 * corner how long its arcs are and how far they read.
 */
#include "tincture/nodes/filter/RadialBlurContext.h"

#include "tincture/nodes/filter/FilterMath.h"

#include <algorithm>
#include <cmath>

namespace hm {

RadialBlurContext::RadialBlurContext(float a, std::int32_t x, std::int32_t y)
    : angle(a), cx(x), cy(y), cosTable(kTableSize), sinTable(kTableSize)
{
    for (int i = 0; i < kTableSize; ++i) {
        const double t = double(i - kTableZero) / 1000.0;
        cosTable[i] = float(std::cos(t));
        sinTable[i] = float(std::sin(t));
    }
}

// Distance from a point peaks at a rectangle's corner, so testing the four corners suffices; the
// differences are taken in 64 bits and cannot overflow.
double RadialBlurContext::farthest(const Rect& r) const noexcept
{
    double most = 0;
    for (std::int64_t x : {r.x0, r.x1})
        for (std::int64_t y : {r.y0, r.y1}) {
            const double dx = double(x - cx), dy = double(y - cy);
            most = std::max(most, double(float(std::sqrt(dx * dx + dy * dy))));
        }
    return most;
}

std::int32_t RadialBlurContext::pixelRadius(const Rect& r) const noexcept
{
    return saturatingTrunc(farthest(r) * angle);
}

std::int32_t RadialBlurContext::reach(const Rect& r, std::int32_t most) const noexcept
{
    if (!(angle > 0.0f))
        return 0;
    // Angle 1 at distance 1000 gives ceil(501.1) + 2 = 504. The cap is compared in double, before
    // the cast, so a huge reach cannot overflow.
    const double m = std::ceil(farthest(r) * (0.5 * angle + 0.0011)) + 2;
    return m >= most ? most : static_cast<std::int32_t>(m);
}

} // namespace hm

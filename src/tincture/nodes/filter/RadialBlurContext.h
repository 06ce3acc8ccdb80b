#pragma once
// The per-run state of a RadialBlur node, made by its preflight and only read
// afterwards (by the identification and by every tile task at once).

#include "tincture/Rect.h"

#include <cstdint>
#include <vector>

namespace hm {

struct RadialBlurContext {
    // Angles the tables cover: entry i is the angle (i - kTableZero) / 1000 radian.
    static constexpr int kTableZero = 6283;
    static constexpr int kTableSize = 12566;
    // The largest amount, in radians: θ ± amount / 2 with |θ| <= π then stays inside
    // the tables (index 2 .. 12564 at worst).
    static constexpr float kMaxAngle = 6.28f;

    RadialBlurContext(float angle, std::int32_t cx, std::int32_t cy);

    // trunc(farthest corner distance * angle): the arc length at the farthest corner
    // of r (its exclusive ends taken as they are).
    std::int32_t pixelRadius(const Rect& r) const noexcept;
    // The pixels a tile over r reads beyond it on each side: the farthest corner's
    // distance times (half the angle plus the tables' step), plus the rounding, at most
    // `most`.  0 for a zero angle.
    std::int32_t reach(const Rect& r, std::int32_t most) const noexcept;

    float angle;  // 0 .. kMaxAngle
    std::int32_t cx, cy;
    std::vector<float> cosTable, sinTable;

private:
    double farthest(const Rect& r) const noexcept;
};

} // namespace hm

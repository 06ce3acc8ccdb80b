#pragma once
// The per-run state of a Gradient: its layout and its colour table of layout.length + 1
// entries, entry i the gradient's colour at layout.position(i) on the sample scale of Px.
// Built by the preflight, then only read by every tile task at once.

#include "tincture/nodes/filter/ColorMath.h"
#include "tincture/nodes/filter/GradientLayout.h"

#include <cstdint>
#include <vector>

namespace hm {

template <class Px>
struct GradientContext {
    std::int32_t type = 0;  // a GradientType
    GradientLayout layout;
    std::vector<Pixel<Px>> table;
};

} // namespace hm

#pragma once
// The per-run state of a Blur node, made by its preflight and only read afterwards (by
// the identification and by every tile task at once).

#include <cstdint>
#include <vector>

namespace hm {

struct BlurContext {
    std::int32_t pixelRadius = 0;  // total box radius, sixteenths of a pixel
    std::int32_t iters = 1;        // 1 .. 3
    std::vector<std::int32_t> radii;  // per iteration, sixteenths; empty when pixelRadius < 1
    std::int32_t margin = 0;          // pixels every tile gathers on each side: the reaches' sum
};

} // namespace hm

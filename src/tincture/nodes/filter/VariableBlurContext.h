#pragma once
// The per-run state of a VariableBlur node, made by its preflight and only read
// afterwards (by the identification and by every tile task at once).

#include "tincture/nodes/filter/ExactDivisor.h"

#include <cstdint>
#include <vector>

namespace hm {

struct VariableBlurContext {
    // For pixel radius p (0 or more) and full-scale depth `fullScale` (255 or 32768).
    VariableBlurContext(std::int32_t p, std::int32_t fullScale);

    float radius;  // the pixel radius, a whole number
    // Box radius in sixteenths for every depth sample 0 .. full scale: with
    // half = p / 2 and scale = full scale / half, entry D = trunc(16 D / scale).
    std::vector<std::int32_t> radiusTable;
    std::int32_t passes;  // 0 for radius 0, 1 for radius 1, else 2
    std::int32_t reach;   // pixels one step reads on each side at most
    std::int32_t margin;  // pixels every tile gathers on each side: passes * reach
    // The divisors 2R + 16 by box R, when every numerator stays below
    // ExactDivisor::kLimit; empty when some may not (the kernel then divides plainly).
    std::vector<ExactDivisor> divisors;
};

} // namespace hm

#pragma once
// The per-run state of a ReduceNoise: the iteration count, the conductance function and
// its tables by sample difference.  Built once by the preflight, then only read, by
// every tile task at once.

#include <cstdint>
#include <vector>

namespace hm {

struct ReduceNoiseContext {
    // Iterations beyond this are cut (a knob from a file could ask for any number).
    static constexpr std::int32_t kMaxAmount = 100;

    // amount below 0 counts as 0, above kMaxAmount as kMaxAmount; mode other than 1 as 0.
    ReduceNoiseContext(std::int32_t amount, std::int32_t mode);

    // The conductance of a sample difference d >= 0 given in 8-bit levels.
    static float conductance(std::int32_t mode, long double d);

    std::int32_t amount;
    std::int32_t mode;
    // Conductance by |difference| of 16-bit samples, 0 .. 32768, the difference counted
    // in 8-bit levels (d * 255 / 32768), so that both depths look alike.
    std::vector<float> conductance16;
};

} // namespace hm

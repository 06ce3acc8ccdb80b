// hm-bench blend: the blend row kernels on one thread, one 256 x 256 tile of random
// pixels at a time.
//
//   hm-bench blend [--reps R] [--masked 0|1]
//
// Prints, per mode and depth, blend_<MODE>_<RGB8|RGB16>: megapixels per second (the best
// of R passes over the tile; strength 0.5; with --masked 1, the masked kernel with an
// RGB8 mask instead).

#include "Bench.h"

#include "tincture/nodes/filter/BlendKernels.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace hm;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 256;

template <class Px>
double megapixelsPerSecond(BlendMode mode, bool masked, int reps, std::mt19937& rng)
{
    using Sample = typename Px::Sample;
    std::uniform_int_distribution<int> level(0, Px::kMax);
    std::vector<Sample> base(kSide * kSide * 3), top(base.size()), out(base.size());
    std::vector<std::uint8_t> mask(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
        base[i] = Sample(level(rng));
        top[i] = Sample(level(rng));
        mask[i] = std::uint8_t(rng());
    }
    const auto plain = blendRowKernel<Px>(mode);
    const auto withMask = maskedBlendRowKernel<Px>(mode, ColorMode::RGB8);
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        const auto start = Clock::now();
        for (int y = 0; y < kSide; ++y) {
            const std::size_t row = std::size_t(y) * kSide * 3;
            if (masked)
                withMask(&base[row], &top[row], &mask[row], &out[row], kSide, maskedBlendStrengthFactor(0.5));
            else
                plain(&base[row], &top[row], &out[row], kSide, blendStrengthFactor(0.5));
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return double(kSide) * kSide / best / 1e6;
}

int blendBench(const hm::bench::Args& args)
{
    const int reps = hm::bench::positiveCount(hm::bench::option(args, "--reps", "20"), "--reps");
    const bool masked = hm::bench::option(args, "--masked", "0") == "1";
    std::mt19937 rng(7);
    for (int m = 0; m < kBlendModeCount; ++m) {
        const BlendMode mode = static_cast<BlendMode>(m);
        if (!blendRowKernel<RGB8>(mode))
            continue;
        const std::string name = std::string("blend_") + blendModeName(m);
        hm::bench::print(name + "_RGB8", megapixelsPerSecond<RGB8>(mode, masked, reps, rng), "Mpixel/s");
        hm::bench::print(name + "_RGB16", megapixelsPerSecond<RGB16>(mode, masked, reps, rng), "Mpixel/s");
    }
    return 0;
}

const hm::bench::Register registerBlend("blend", blendBench);

} // namespace

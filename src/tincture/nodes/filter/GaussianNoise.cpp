#include "tincture/nodes/filter/GaussianNoise.h"

#include "tincture/nodes/filter/TargetClones.h"

namespace hm {

namespace {

// The generator comes by value: its fields stay in registers beside the stores to out.
HM_VECTOR_CLONES [[gnu::flatten]] void drawRow(const GaussianNoise noise, std::uint32_t first, int n,
                                              std::int32_t* __restrict out) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = GaussianNoise::truncated(noise.value(first + std::uint32_t(i)));
}

} // namespace

void GaussianNoise::truncatedValues(std::uint32_t first, int n, std::int32_t* out) const noexcept
{
    drawRow(*this, first, n, out);
}

} // namespace hm

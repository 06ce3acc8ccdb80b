/*
 * Subtracts a blurred row from the original row around a brightness offset, the same loop serving
 * both depths.
 */
#include "tincture/nodes/filter/HighPass.h"

#include "tincture/nodes/filter/TargetClones.h"

#include <ostream>

namespace hm {

namespace {

template <class S>
HM_VECTOR_CLONES void highPassRow(const S* __restrict orig, const S* __restrict blur, S* __restrict dst, int n,
                                  std::int32_t brightness, std::int32_t most)
{
    // The sum is formed in 32 bits because it can leave the sample range: with brightness 127,
    // orig 200 and blur 180 give 147, while orig 10 and blur 200 give -63, stored as 0.
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<S>(std::clamp(std::int32_t(orig[i]) + brightness - std::int32_t(blur[i]), 0, most));
}

} // namespace

HighPass::HighPass(const HighPassParams& p, ConstPixelNodePtr orig, ConstPixelNodePtr blur)
    : SimpleFilter<HighPass, 2>("HighPass", {std::move(orig), std::move(blur)}), params(p)
{
}

void HighPass::print(std::ostream& os) const
{
    os << "HighPass(\"" << params.name << "\", brightness=";
    printKnob(os, params.brightness);
    printSources(os);
    os << ")";
}

template <class Px>
void HighPass::runRow(std::int32_t brightness, const Row<Px>& row) const
{
    highPassRow(row.src[0], row.src[1], row.dst, row.width * 3, brightness, Px::kMax);
}

// The header only declares runRow, so each depth used elsewhere must be instantiated here.
template void HighPass::runRow<RGB8>(std::int32_t, const Row<RGB8>&) const;
template void HighPass::runRow<RGB16>(std::int32_t, const Row<RGB16>&) const;

} // namespace hm

#include "tincture/nodes/filter/UnsharpMask.h"

#include "tincture/nodes/filter/TargetClones.h"

#include <algorithm>
#include <ostream>

namespace hm {

namespace {

// A float amount times a difference of 17 bits takes at most 41 bits: p is exact in
// double, so orig - ceil(p) is the exact floor of orig - p, which clamps to the same
// sample as its truncation.  p is first held within +-(most + 1), where every sample
// clamps alike (an infinite amount included), so that its ceiling comes from a 32-bit
// truncation.  Each step is unconditional, a select at most, and the samples pass
// through 32-bit integers in blocks: so the loops vectorise.
template <class S>
HM_VECTOR_CLONES void unsharpRow(const S* __restrict orig, const S* __restrict blur, S* __restrict dst, int n,
                                 double amount, double threshold, double most)
{
    constexpr int kBlock = 256;
    alignas(32) std::int32_t o[kBlock], d[kBlock];
    const double reach = most + 1.0;
    for (int start = 0; start < n; start += kBlock) {
        const int m = std::min(kBlock, n - start);
        for (int i = 0; i < m; ++i) {
            o[i] = orig[start + i];
            d[i] = std::int32_t(blur[start + i]) - o[i];
        }
        for (int i = 0; i < m; ++i) {
            const double p = amount * d[i], kept = o[i];
            const double held = std::min(std::max(p, -reach), reach);
            const double toZero = double(std::int32_t(held));
            const double up = toZero + (toZero < held ? 1.0 : 0.0);
            const double pushed = std::min(std::max(kept - up, 0.0), most);
            o[i] = std::int32_t(std::fabs(p) > threshold ? pushed : kept);
        }
        for (int i = 0; i < m; ++i)
            dst[start + i] = static_cast<S>(o[i]);
    }
}

} // namespace

UnsharpMask::UnsharpMask(const UnsharpMaskParams& p, ConstPixelNodePtr orig, ConstPixelNodePtr blur)
    : SimpleFilter<UnsharpMask, 2>("UnsharpMask", {std::move(orig), std::move(blur)}), params(p)
{
}

void UnsharpMask::print(std::ostream& os) const
{
    os << "UnsharpMask(\"" << params.name << "\", threshold=";
    printKnob(os, params.threshval);
    printSources(os);
    os << ")";
}

template <class Px>
void UnsharpMask::runRow(const Levels& k, const Row<Px>& row) const
{
    unsharpRow(row.src[0], row.src[1], row.dst, row.width * 3, k.amount, k.threshold, double(Px::kMax));
}

template void UnsharpMask::runRow<RGB8>(const Levels&, const Row<RGB8>&) const;
template void UnsharpMask::runRow<RGB16>(const Levels&, const Row<RGB16>&) const;

} // namespace hm

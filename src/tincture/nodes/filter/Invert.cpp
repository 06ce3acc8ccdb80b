/*
 * Makes negatives by subtracting each sample from its depth's maximum, through one template that
 * both public overloads instantiate.
 */
#include "tincture/nodes/filter/Invert.h"

#include "tincture/nodes/filter/RGB16.h"
#include "tincture/nodes/filter/RGB8.h"
#include "tincture/nodes/filter/TargetClones.h"

#include <ostream>

namespace hm {

namespace {

template <class Sample, int kMax>
HM_VECTOR_CLONES void invert(const Sample* src, Sample* dst, int n) noexcept
{
    // The subtraction is done in int and the cast wraps it: a 16-bit 40000 gives 32768 - 40000 =
    // -7232, stored as 58304, and a second pass brings back 40000.
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<Sample>(kMax - src[i]);
}

} // namespace

void Invert::invertSamples(const std::uint8_t* src, std::uint8_t* dst, int n) noexcept
{
    invert<std::uint8_t, RGB8::kMax>(src, dst, n);
}

void Invert::invertSamples(const std::uint16_t* src, std::uint16_t* dst, int n) noexcept
{
    invert<std::uint16_t, RGB16::kMax>(src, dst, n);
}

Invert::Invert(std::string n, ConstPixelNodePtr source)
    : SimpleFilter<Invert, 1>("Invert", {std::move(source)}), name(std::move(n))
{
}

void Invert::print(std::ostream& os) const
{
    os << "Invert(\"" << name << "\"";
    printSources(os);
    os << ")";
}

} // namespace hm

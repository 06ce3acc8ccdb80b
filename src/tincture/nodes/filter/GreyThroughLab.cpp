/*
 * Supplies the 8-bit grey conversion and the per-run setup of the filter. The decoding table
 * stored by preflight is what rowState later fetches and runRow reads, so preflight has to come
 * before any row.
 */
#include "tincture/nodes/filter/GreyThroughLab.h"

#include "tincture/nodes/filter/LightnessLevels8.h"

#include <boost/make_shared.hpp>

#include <ostream>

namespace hm {

GreyThroughLab::GreyThroughLab(std::string n, ConstPixelNodePtr source)
    : SimpleFilter<GreyThroughLab, 1>("GreyThroughLab", {std::move(source)}), name(std::move(n))
{
}

void GreyThroughLab::print(std::ostream& os) const
{
    os << "GreyThroughLab(\"" << name << "\"";
    printSources(os);
    os << ")";
}

void GreyThroughLab::greyRow8(const float* linear, const std::uint8_t* __restrict src, std::uint8_t* __restrict dst,
                              int width) noexcept
{
    const LightnessLevels8& levels = LightnessLevels8::instance();
    for (int i = 0; i < width; ++i, src += 3, dst += 3) {
        // The weights add up to 1.0000001, so a pixel with three equal samples keeps practically
        // its own linear value as y.
        const float y = 0.2126729f * linear[src[0]] + 0.7151522f * linear[src[1]] + 0.072175f * linear[src[2]];
        dst[0] = dst[1] = dst[2] = levels(y);
    }
}

void GreyThroughLab::preflight(GraphRunnerContext& ctx) const
{
    dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
        // px serves only as a type tag: its type picks the table's depth.
        rememberContext(ctx, boost::make_shared<const SrgbToLinearTable<decltype(px)>>());
        // Built here, before any tile, rather than by the first worker to need it.
        if constexpr (std::is_same_v<decltype(px), RGB8>)
            LightnessLevels8::instance();
    });
    simplePreflight(ctx);
}

} // namespace hm

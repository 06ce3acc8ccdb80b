/*
 * Blends a top tile over a base tile, row by row, with an optional mask. The filter base calls
 * runTile with the pixel type; it checks the sources, looks up the kernel for the mode once, and
 * turns the strength into an integer factor. Only then does it walk the rows, through either the
 * plain or the masked kernel, so a refused tile is left unwritten.
 */
#include "tincture/nodes/filter/Blend.h"

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/BlendKernels.h"
#include "tincture/nodes/filter/BlendMode.h"
#include "util/Assert.h"
#include "util/log/Log.h"

#include <ostream>

namespace hm {

namespace {

// The kernels get bare row pointers and a width, so a source tile smaller than the output would be
// read past its edge. The caller passes the condition as text for the error message.
void checkCovered(const Tile& out, const Tile& src, const char* expr)
{
    if (!out.bounds.within(src.bounds))
        util::throwAssert(expr, __FILE__, __LINE__);
}

} // namespace

Blend::Blend(const BlendParams& p, ConstPixelNodePtr base, ConstPixelNodePtr top, ConstPixelNodePtr mask)
    : SimpleFilter<Blend, 3>("Blend", {std::move(base), std::move(top), std::move(mask)}), params(p)
{
}

const char* Blend::modeName(std::int32_t mode) noexcept { return blendModeName(mode); }

void Blend::print(std::ostream& os) const
{
    const auto printSource = [&](const char* label, int k) {
        os << label;
        if (this->sources_[k])
            this->sources_[k]->print(os);
        else
            os << "(null)";
    };
    os << "Blend(\"" << params.name << "\", flavor=";
    printBlendMode(os, params.mode);
    os << ", strength=";
    printKnob(os, params.amount);
    printSource(", src1=", 0);
    printSource(", src2=", 1);
    printSource(", mask=", 2);
    os << ")";
}

template <class Px>
void Blend::runTile(GraphRunnerContext&, const Tile& out, const TileArray& src) const
{
    // Only base and top are required; a null third entry selects the unmasked path below.
    HM_ASSERT(src[0] && src[1]);
    const Tile& base = *src[0];
    const Tile& top = *src[1];
    const Tile* mask = src[2];
    // Rounded to single precision, as every filter reads its knobs.
    const double strength = knobFloat(params.amount);
    HM_LOG(FILTER_INFO, "Blend s1=", base.bounds, " s2=", top.bounds, " dst=", out.bounds, " strength=", strength);

    const auto mode = static_cast<BlendMode>(params.mode);
    // Looked up even when a mask is present, so a mode without a formula is reported before any
    // fault of the mask.
    const BlendRowKernel<Px> plain = blendRowKernel<Px>(mode);
    if (!plain)
        HM_PANIC("TODO: unknown blend: %s", modeName(params.mode));
    checkCovered(out, base, "out.bounds.within(base.bounds)");
    checkCovered(out, top, "out.bounds.within(top.bounds)");
    // The kernels read the top in the base's layout.
    if (!(top.colorMode == base.colorMode))
        HM_PANIC("Blend top color mode %d differs from the base's %d", static_cast<int>(top.colorMode.mode),
                 static_cast<int>(base.colorMode.mode));
    if (!mask) {
        const std::int32_t factor = blendStrengthFactor(strength);
        forEachRow<Px>(out, src, [&](const Row<Px>& row) { plain(row.src[0], row.src[1], row.dst, row.width, factor); });
        return;
    }
    checkCovered(out, *mask, "out.bounds.within(mask->bounds)");
    // Unlike the top, the mask may have a different colour mode from the base; the kernel is
    // picked to match it.
    const MaskedBlendRowKernel<Px> masked = maskedBlendRowKernel<Px>(mode, mask->colorMode.mode);
    if (!masked)
        HM_PANIC("Unknown mask colormode %d", static_cast<int>(mask->colorMode.mode));
    // The masked kernels take their factor from a different function than the plain ones, so the
    // two values must not be swapped.
    const std::int32_t factor = maskedBlendStrengthFactor(strength);
    // The row's mask pointer addresses the mask pixel in the mask tile's own layout.
    forEachRow<Px>(out, src, [&](const Row<Px>& row) {
        masked(row.src[0], row.src[1], row.src[2], row.dst, row.width, factor);
    });
}

// Both depths are instantiated here because the template's body isn't visible to other source
// files.
template void Blend::runTile<RGB8>(GraphRunnerContext&, const Tile&, const TileArray&) const;
template void Blend::runTile<RGB16>(GraphRunnerContext&, const Tile&, const TileArray&) const;

} // namespace hm

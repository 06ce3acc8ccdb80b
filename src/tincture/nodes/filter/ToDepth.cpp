/*
 * Converts a tile's samples between 8 and 16 bits, or copies them when both depths agree.
 * colorMode settles the output depth, and run compares the source tile's mode with the output
 * tile's to pick a copy or one of two row loops. Those loops are also what convertSamples exposes
 * to callers without tiles. The second source is optional and only supplies a mode, so no tiles
 * are requested for it.
 */
#include "tincture/nodes/filter/ToDepth.h"

#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/levelsOf.h"
#include "tincture/nodes/filter/TargetClones.h"

#include <ostream>

namespace hm {

using logging::formatPointer;

namespace {

constexpr ColorMode kRGB16 = ColorModeRGB16();

// The __restrict qualifiers promise that src and dst don't overlap, so neither loop may be used to
// convert a buffer in place.
HM_VECTOR_CLONES void deepen(const std::uint8_t* __restrict src, std::uint16_t* __restrict dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<std::uint16_t>(level8To16(src[i]));
}

HM_VECTOR_CLONES void reduce(const std::uint16_t* __restrict src, std::uint8_t* __restrict dst, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        // Levels above RGB16::kMax count as kMax, so level16To8 is given nothing beyond full
        // scale.
        const std::int32_t s = src[i] > RGB16::kMax ? std::int32_t(RGB16::kMax) : src[i];
        dst[i] = static_cast<std::uint8_t>(level16To8(s));
    }
}

} // namespace

void ToDepth::convertSamples(const std::uint8_t* src, std::uint16_t* dst, int n) noexcept { deepen(src, dst, n); }

void ToDepth::convertSamples(const std::uint16_t* src, std::uint8_t* dst, int n) noexcept { reduce(src, dst, n); }

ToDepth::ToDepth(std::string n, ConstPixelNodePtr samples, ConstPixelNodePtr depthOf)
    : SimpleFilter<ToDepth, 2>("ToDepth", {std::move(samples), std::move(depthOf)}), name(std::move(n))
{
}

void ToDepth::print(std::ostream& os) const
{
    os << "ToDepth(\"" << name << "\"";
    printSources(os);
    os << ")";
}

const ColorMode& ToDepth::colorMode(GraphRunnerContext& ctx) const
{
    // The result is a reference, so the fallback has to be a constant that outlives the call.
    if (sources_[1])
        return colorModeOf(ctx, *sources_[1]);
    return kRGB16;
}

void ToDepth::preflight(GraphRunnerContext& ctx) const
{
    simplePreflight(ctx);
    if (!sources_[1])
        ctx.pictureCarriedUp(colorModeOf(ctx, requiredSource(0)));
}

TileDependencyGraph ToDepth::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    // The count of 1 stops at the first source, which matches run: it looks up that source's tile
    // alone.
    return identifySimpleSourceTiles(ctx, *this, sources_.data(), 1);
}

void ToDepth::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    HM_LOG(FILTER_INFO, "ToDepth ", formatPointer(this), " \"", name, "\" ", tile->bounds, " running");
    const TilePtr src = sources.sourceTile(requiredSource(0).nodeId(ctx));
    HM_ASSERT_F(src, " (no source tile for ToDepth \"%s\")", name.c_str());
    // The rows below are addressed in the output tile's coordinates within the source tile, so its
    // bounds must be checked first.
    checkWithin(*tile, *src);
    const std::int32_t from = src->colorMode.mode, to = tile->colorMode.mode;
    // Samples per row, three to a pixel: a tile 256 wide gives 768.
    const int n = static_cast<int>(tile->bounds.width()) * 3;
    Tile& dst = *tile;
    if (from == ColorMode::RGB8 && to == ColorMode::RGB8) {
        dst.copyRGB8From(*src);
    } else if (from == ColorMode::RGB16 && to == ColorMode::RGB16) {
        dst.copyRGB16From(*src);
    } else if (from == ColorMode::RGB8 && to == ColorMode::RGB16) {
        for (std::int32_t y = tile->bounds.y0; y < tile->bounds.y1; ++y)
            deepen(reinterpret_cast<const std::uint8_t*>(src->pixelAt(tile->bounds.x0, y)),
                   reinterpret_cast<std::uint16_t*>(tile->pixelAt(tile->bounds.x0, y)), n);
    } else if (from == ColorMode::RGB16 && to == ColorMode::RGB8) {
        for (std::int32_t y = tile->bounds.y0; y < tile->bounds.y1; ++y)
            reduce(reinterpret_cast<const std::uint16_t*>(src->pixelAt(tile->bounds.x0, y)),
                   reinterpret_cast<std::uint8_t*>(tile->pixelAt(tile->bounds.x0, y)), n);
    } else {
        // Reports the mode that is at fault: the output's when the source's is supported,
        // otherwise the source's, even if both are unsupported.
        const bool known = from == ColorMode::RGB8 || from == ColorMode::RGB16;
        HM_PANIC("ToDepth can't handle the color mode %d", static_cast<int>(known ? to : from));
    }
    HM_LOG(FILTER_DEBUG, "ToDepth \"", name, "\" ", tile->bounds, " done");
}

} // namespace hm

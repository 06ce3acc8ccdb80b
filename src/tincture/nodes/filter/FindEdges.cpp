/*
 * Computes an inverted gradient image tile by tile. preflight must come first, because it stores
 * the scale in the context and run reads it back from there. doIdentifySourceTiles requests the
 * neighbouring tiles, run gathers them into one image with a one-pixel border, and edges computes
 * each output sample from that image alone.
 */
#include "tincture/nodes/filter/FindEdges.h"

#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/windowGeometry.h"

#include <cmath>
#include <ostream>

namespace hm {

using logging::formatPointer;

FindEdges::FindEdges(std::string n, ConstPixelNodePtr source)
    : SimpleFilter<FindEdges, 1>("FindEdges", {std::move(source)}), name(std::move(n))
{
}

void FindEdges::print(std::ostream& os) const
{
    os << "FindEdges(\"" << name << "\"";
    printSources(os);
    os << ")";
}

void FindEdges::preflight(GraphRunnerContext& ctx) const
{
    const std::int64_t w = bounds(ctx).width();
    // An empty image would divide by zero, so it gets scale 1. A full width of 4000 rendered at
    // 1000 gives 4, which offsets the steeper steps of a reduced image.
    const float scale = w > 0 ? static_cast<float>(fullWidthOrRendered(ctx, *this, w)) / static_cast<float>(w) : 1.0f;
    rememberContext(ctx, boost::make_shared<const float>(scale));
    simplePreflight(ctx);
}

TileDependencyGraph FindEdges::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    // This margin must match the one-pixel border that run gathers.
    return identifyAdjacentTiles(ctx, *this, requiredSource(0), {-1, -1, 1, 1});
}

void FindEdges::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    const Rect& t = tile->bounds;
    HM_LOG(FILTER_INFO, "FindEdges \"", name, "\" ", t, " running");
    const float scale = *contextOf<float>(ctx);
    const PixelNode& source = requiredSource(0);
    const int node = source.nodeId(ctx);
    const ImagePtr src = sources.gatherSourceImage(ctx.pixelPool(), node, *source.doImageFrom(ctx),
                                                   {t.x0 - 1, t.y0 - 1, t.x1 + 1, t.y1 + 1});
    sources.releaseSourcesForNode(node);
    dispatchColorMode(colorMode(ctx), "", [&](auto px) { edges<decltype(px)>(scale, *src, *tile); });
    HM_LOG(FILTER_INFO, "FindEdges \"", name, "\" ", t, " done");
}

template <class Px>
void FindEdges::edges(float scale, const Image& src, const Tile& dst)
{
    using S = typename Px::Sample;
    HM_LOG(FILTER_DEBUG, "FindEdges::run src ", src.bounds(), " dst ", dst.bounds);
    // Since dst lies within src, the centre row and column need no clamping; just the neighbours
    // can fall outside.
    HM_ASSERT(src.colorMode() == dst.colorMode && dst.bounds.within(src.bounds()));
    const Rect& b = src.bounds();
    const Rect& d = dst.bounds;
    for (std::int32_t y = d.y0; y < d.y1; ++y) {
        const S* up = reinterpret_cast<const S*>(src.pixelAt(b.x0, b.clampY(std::int64_t(y) - 1)));
        const S* mid = reinterpret_cast<const S*>(src.pixelAt(b.x0, y));
        const S* down = reinterpret_cast<const S*>(src.pixelAt(b.x0, b.clampY(std::int64_t(y) + 1)));
        S* out = reinterpret_cast<S*>(dst.pixelAt(d.x0, y));
        for (std::int32_t x = d.x0; x < d.x1; ++x, out += 3) {
            // At the left edge of src the clamped index equals m, so the edge pixel stands in for
            // its missing neighbour. The subtraction is done in 64 bits so that it cannot
            // overflow.
            const std::ptrdiff_t l = std::ptrdiff_t(b.clampX(std::int64_t(x) - 1) - b.x0) * 3;
            const std::ptrdiff_t r = std::ptrdiff_t(b.clampX(std::int64_t(x) + 1) - b.x0) * 3;
            const std::ptrdiff_t m = std::ptrdiff_t(x - b.x0) * 3;
            for (int c = 0; c < 3; ++c) {
                const std::int64_t ul = up[l + c], u = up[m + c], ur = up[r + c];
                const std::int64_t dl = down[l + c], dn = down[m + c], dr = down[r + c];
                const std::int64_t gy = (75 * (ul + ur - dl - dr) + 107 * (u - dn)) / 64;
                // Take RGB8 columns of 100 on the left and 0 on the right: gx is (75 * 200 + 107 *
                // 100) / 64 = 401 and gy is 0. Scale 1 gives 255 - 401, clamped to 0; scale 4
                // gives 255 - 100 = 155. Division truncates toward zero, so opposite slopes get
                // equal strength, which a right shift would not ensure.
                const std::int64_t gx = (75 * (ul + dl - ur - dr) + 107 * (mid[l + c] - mid[r + c])) / 64;
                // For 16-bit samples gx can reach 131584, whose square exceeds 32 bits, hence the
                // 64-bit operands.
                const auto magnitude = static_cast<float>(std::sqrt(static_cast<double>(gx * gx + gy * gy)));
                out[c] = clampSample<Px>(Px::kMax - std::int64_t(saturatingTrunc(magnitude / scale)));
            }
        }
    }
    HM_LOG(FILTER_DEBUG, "FindEdges::run iterated over ", d.width() * d.height() * 3, " samples");
}

template void FindEdges::edges<RGB8>(float, const Image&, const Tile&);
template void FindEdges::edges<RGB16>(float, const Image&, const Tile&);

} // namespace hm

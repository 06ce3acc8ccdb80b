#include "tincture/nodes/filter/ReduceNoise.h"

#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/ScratchBlock.h"
#include "tincture/numberKnobValue.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace hm {

using logging::formatPointer;

namespace {

// Samples over a rectangle, row by row, `stride` samples apart.
template <class S>
struct Plane {
    const S* origin;  // sample 0 of pixel (bounds.x0, bounds.y0)
    std::ptrdiff_t stride;
    const S* at(std::int32_t x, std::int32_t y, const Rect& b) const
    {
        return origin + std::ptrdiff_t(y - b.y0) * stride + std::ptrdiff_t(x - b.x0) * 3;
    }
};

// One iteration over `region` (inside bounds b): next from cur.
void step(const std::vector<float>& g, const Plane<RGB16::Sample>& cur, RGB16::Sample* next, std::ptrdiff_t nextStride,
          const Rect& b, const Rect& region)
{
    using S = RGB16::Sample;
    const std::int64_t top = std::int64_t(g.size()) - 1;
    auto cond = [&](std::int32_t d) { return double(g[static_cast<std::size_t>(std::min<std::int64_t>(std::abs(d), top))]); };
    for (std::int32_t y = region.y0; y < region.y1; ++y) {
        const S* row = cur.at(region.x0, y, b);
        // A missing neighbour is the centre itself: offset 0.
        const std::ptrdiff_t up = y > b.y0 ? -cur.stride : 0;
        const std::ptrdiff_t down = y + 1 < b.y1 ? cur.stride : 0;
        S* out = next + std::ptrdiff_t(y - b.y0) * nextStride + std::ptrdiff_t(region.x0 - b.x0) * 3;
        for (std::int32_t x = region.x0; x < region.x1; ++x, row += 3, out += 3) {
            const std::ptrdiff_t left = x > b.x0 ? -3 : 0;
            const std::ptrdiff_t right = x + 1 < b.x1 ? 3 : 0;
            for (int ch = 0; ch < 3; ++ch) {
                const S* p = row + ch;
                const std::int32_t c = *p;
                const std::int32_t du = p[up] - c, db = p[down] - c, dl = p[left] - c, dr = p[right] - c;
                const double V = du + db;
                const double H = dl + dr;
                const double h = cond(dl) * dl + cond(dr) * dr;
                const double v = cond(du) * du + cond(db) * db;
                const double norm = H * H + V * V;
                // Along the edge: the horizontal flux weighs 2 sin^2, the vertical 2 cos^2
                // of the angle of (H, V).
                const double flux = norm == 0 ? 2 * v : (h * 2 * V * V + v * 2 * H * H) / norm;
                const double s = c + 0.5 + 0.25 * flux;
                out[ch] = clampSample<RGB16>(saturatingTrunc(s));
            }
        }
    }
}

} // namespace

ReduceNoise::ReduceNoise(const ReduceNoiseParams& p, ConstPixelNodePtr source)
    : SimpleFilter<ReduceNoise, 1>("ReduceNoise", {std::move(source)}), params(p)
{
}

void ReduceNoise::print(std::ostream& os) const
{
    os << "ReduceNoise(\"" << params.name << "\"";
    printSources(os);
    os << ")";
}

void ReduceNoise::preflight(GraphRunnerContext& ctx) const
{
    const std::int32_t asked = numberKnobValueInt(params.amount);
    auto c = boost::make_shared<const ReduceNoiseContext>(asked, params.mode);
    if (c->amount != std::max(asked, 0))
        HM_LOG(FILTER_WARNING, "ReduceNoise \"", params.name, "\": amount ", asked, " cut to ", c->amount);
    rememberContext(ctx, c);
    simplePreflight(ctx);
}

TileDependencyGraph ReduceNoise::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    const std::int32_t a = contextOf<ReduceNoiseContext>(ctx)->amount;
    return identifyAdjacentTiles(ctx, *this, requiredSource(0), {-a, -a, a, a});
}

void ReduceNoise::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    const boost::shared_ptr<const ReduceNoiseContext> c = contextOf<ReduceNoiseContext>(ctx);
    const std::int32_t a = c->amount;
    const Rect& t = tile->bounds;
    const Rect bbox{t.x0 - a, t.y0 - a, t.x1 + a, t.y1 + a};
    HM_LOG(FILTER_INFO, "ReduceNoiseTask \"", params.name, "\" ", t, " amount ", a, " bbox ", bbox);
    const PixelNode& source = requiredSource(0);
    const int node = source.nodeId(ctx);
    const ImagePtr src = sources.gatherSourceImage(ctx.pixelPool(), node, *source.doImageFrom(ctx), bbox);
    sources.releaseSourcesForNode(node);
    dispatchColorMode(colorMode(ctx), "", [&](auto px) { diffuse<decltype(px)>(*c, *src, *tile); });
    HM_LOG(FILTER_INFO, "ReduceNoiseTask \"", params.name, "\" ", t, " done");
}

template <class Px>
void ReduceNoise::diffuse(const ReduceNoiseContext& c, const Image& src, const Tile& dst)
{
    using S = typename Px::Sample;
    using W = RGB16::Sample;
    HM_ASSERT(src.colorMode() == dst.colorMode && dst.bounds.within(src.bounds()));
    if (c.amount < 1) {
        dst.copyFrom(src);
        return;
    }
    const Rect& b = src.bounds();
    const Rect& d = dst.bounds;
    const std::ptrdiff_t stride = std::ptrdiff_t(b.width()) * 3;
    const std::size_t size = std::size_t(stride) * b.height();
    // Iteration k writes its whole region, and reads only the region of iteration k - 1
    // (one pixel larger, within b): the scratch planes need no clearing.
    const ScratchBlock scratch((Px::kMax == 255 ? 3 : 2) * size * sizeof(W));
    W* const buffers[2] = {scratch.as<W>(), scratch.as<W>() + size};
    // Every depth diffuses on the 16-bit scale: 8-bit levels rounded at every iteration
    // would stall small fluxes that 16-bit samples carry on, and the depths would drift
    // apart.  8-bit samples are widened first and rounded back once at the end.
    Plane<W> cur{reinterpret_cast<const W*>(src.samples()), src.rowStride() / std::ptrdiff_t(sizeof(W))};
    if constexpr (Px::kMax == 255) {
        for (std::int32_t y = b.y0; y < b.y1; ++y) {
            const std::uint8_t* in = src.pixelAt(b.x0, y);
            W* out = buffers[0] + 2 * size + std::ptrdiff_t(y - b.y0) * stride;
            for (std::ptrdiff_t i = 0; i < stride; ++i)
                out[i] = static_cast<W>(level8To16(in[i]));
        }
        cur = {buffers[0] + 2 * size, stride};
    }
    for (std::int32_t k = 1; k <= c.amount; ++k) {
        // Iteration k still matters only amount - k pixels around the tile.
        const std::int32_t reach = c.amount - k;
        const Rect region = b.intersect({d.x0 - reach, d.y0 - reach, d.x1 + reach, d.y1 + reach});
        W* next = buffers[k & 1];
        step(c.conductance16, cur, next, stride, b, region);
        cur = {next, stride};
    }
    for (std::int32_t y = d.y0; y < d.y1; ++y) {
        const W* in = cur.at(d.x0, y, b);
        S* out = reinterpret_cast<S*>(dst.pixelAt(d.x0, y));
        for (std::size_t i = 0; i < std::size_t(d.width()) * 3; ++i)
            out[i] = Px::kMax == 255 ? static_cast<S>((std::uint32_t(in[i]) * 255 + 0x4000) >> 15) : in[i];
    }
}

template void ReduceNoise::diffuse<RGB8>(const ReduceNoiseContext&, const Image&, const Tile&);
template void ReduceNoise::diffuse<RGB16>(const ReduceNoiseContext&, const Image&, const Tile&);

} // namespace hm

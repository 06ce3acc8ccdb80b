#include "tincture/nodes/filter/RadialBlur.h"

#include "tincture/Knob.h"
#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/SamplePlane.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace hm {

namespace {

// The centre may lie outside the image, but not so far that a distance loses its
// meaning in float.
constexpr std::int32_t kFarthestCentre = 1 << 24;

std::int32_t centre(std::int64_t size, float fraction)
{
    return std::clamp(saturatingTrunc(double(size) * double(fraction)), -kFarthestCentre, kFarthestCentre);
}

std::int32_t largerSide(const Rect& b) { return static_cast<std::int32_t>(std::max(b.width(), b.height())); }

} // namespace

RadialBlur::RadialBlur(const RadialBlurParams& p, ConstPixelNodePtr source)
    : SimpleFilter<RadialBlur, 1>("RadialBlur", {std::move(source)}), params(p)
{
}

void RadialBlur::print(std::ostream& os) const
{
    os << "RadialBlur(\"" << params.name << "\", amount=";
    printKnob(os, params.amount);
    os << "\", centerx=";
    printKnob(os, params.centerx);
    os << "\", centery=";
    printKnob(os, params.centery);
    printSources(os);
    os << ")";
}

RadialBlurContext RadialBlur::makeContext(const Rect& b) const
{
    const float amount = knobFloat(params.amount);
    const float angle = amount > 0.0f ? std::min(amount, RadialBlurContext::kMaxAngle) : 0.0f;
    return RadialBlurContext(angle, centre(b.width(), knobFloat(params.centerx)),
                             centre(b.height(), knobFloat(params.centery)));
}

void RadialBlur::preflight(GraphRunnerContext& ctx) const
{
    const Rect& b = bounds(ctx);
    rememberContext<RadialBlurContext>(ctx, boost::make_shared<const RadialBlurContext>(makeContext(b)));
    ctx.imageFor(*this, b, colorMode(ctx), {1, 1});
}

TileDependencyGraph RadialBlur::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    const auto c = contextOf<RadialBlurContext>(ctx);
    const std::int32_t most = largerSide(bounds(ctx));
    return identifyTilesCovering(ctx, *this, requiredSource(0), [&](const Rect& r) {
        const std::int32_t m = c->reach(r, most);
        return Rect{r.x0 - m, r.y0 - m, r.x1 + m, r.y1 + m};
    });
}

void RadialBlur::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    const auto c = contextOf<RadialBlurContext>(ctx);
    const Rect& d = tile->bounds;
    HM_LOG(FILTER_INFO, "RadialBlur \"", params.name, "\" ", d, " pixelradius=", c->pixelRadius(d));
    const PixelNode& source = requiredSource(0);
    const ImagePtr sourceImage = source.doImageFrom(ctx);
    HM_ASSERT_F(sourceImage, " (the source of RadialBlur \"%s\" has no image)", params.name.c_str());
    const std::int32_t m = c->reach(d, largerSide(bounds(ctx)));
    const ImagePtr gathered = sources.gatherSourceImage(ctx.pixelPool(), source.nodeId(ctx), *sourceImage,
                                                        {d.x0 - m, d.y0 - m, d.x1 + m, d.y1 + m});
    sources.releaseSourcesForNode(source.nodeId(ctx));
    HM_ASSERT(gathered && gathered->samples());
    dispatchColorMode(colorMode(ctx), "", [&](auto px) {
        using Px = decltype(px);
        if (m < 1)
            tile->copyFrom(*gathered);
        else
            run<Px>(*c, *gathered, *tile);
    });
    HM_LOG(FILTER_INFO, "RadialBlur \"", params.name, "\" ", d, " done");
}

template <class Px>
void RadialBlur::run(const RadialBlurContext& c, const Image& source, const Tile& dst)
{
    using S = typename Px::Sample;
    const Rect& sBounds = source.bounds();
    const Rect& dBounds = dst.bounds;
    HM_ASSERT(dBounds.within(sBounds));
    HM_LOG(FILTER_DEBUG, "RadialBlur sBounds ", sBounds, " dBounds ", dBounds, " angle ", c.angle, " cx ", c.cx,
           " cy ", c.cy);
    const SamplePlane<const S> in = SamplePlane<const S>::of(source);
    const SamplePlane<S> out = SamplePlane<S>::of(dst);
    const float* cosT = c.cosTable.data() + RadialBlurContext::kTableZero;
    const float* sinT = c.sinTable.data() + RadialBlurContext::kTableZero;
    const double half = 0.5 * double(c.angle);
    const double fcx = float(c.cx), fcy = float(c.cy);
    for (std::int32_t y = dBounds.y0; y < dBounds.y1; ++y) {
        S* o = out.at(dBounds.x0, y);
        const float dy = float(std::int64_t(y) - c.cy);
        for (std::int32_t x = dBounds.x0; x < dBounds.x1; ++x, o += 3) {
            const float dx = float(std::int64_t(x) - c.cx);
            const double R = float(std::sqrt(float(double(dx) * dx + double(dy) * dy)));
            const float theta = float(std::atan2(dy, dx));
            const float end = float(theta + half);
            std::uint32_t r = 0, g = 0, b = 0, count = 0;
            // At least one sample: the arc of a tiny angle is its start.
            float a = float(theta - half);
            do {
                const std::int32_t k = static_cast<std::int32_t>(double(a) * 1000.0);
                const S* p = in.at(sBounds.clampX(saturatingTrunc(double(cosT[k]) * R + 0.5 + fcx)),
                                   sBounds.clampY(saturatingTrunc(double(sinT[k]) * R + 0.5 + fcy)));
                r += p[0];
                g += p[1];
                b += p[2];
                ++count;
                a = float(a + 0.001f);
            } while (a < end);
            o[0] = static_cast<S>(r / count);
            o[1] = static_cast<S>(g / count);
            o[2] = static_cast<S>(b / count);
        }
    }
}

template void RadialBlur::run<RGB8>(const RadialBlurContext&, const Image&, const Tile&);
template void RadialBlur::run<RGB16>(const RadialBlurContext&, const Image&, const Tile&);

} // namespace hm

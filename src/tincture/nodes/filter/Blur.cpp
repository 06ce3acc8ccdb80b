/*
 * Blurs an image with repeated box passes, tile by tile. preflight turns the radius knob into a
 * BlurContext holding the pass radii in sixteenths of a pixel and the margin they reach, remembers
 * it, and requests the output image with tiles suited to that margin. doIdentifySourceTiles and
 * run read the context back, so the tiles asked for and the pixels gathered agree. run then passes
 * the gathered pixels to BoxBlur, or copies them when there is no radius.
 */
#include "tincture/nodes/filter/Blur.h"

#include "tincture/Knob.h"
#include "tincture/TileGrid.h"
#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/BoxBlur.h"
#include "tincture/nodes/filter/FilterMath.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace hm {

using logging::formatPointer;

Blur::Blur(const BlurParams& p, ConstPixelNodePtr source) : SimpleFilter<Blur, 1>("Blur", {std::move(source)}), params(p)
{
}

void Blur::print(std::ostream& os) const
{
    os << "Blur(\"" << params.name << "\", radius=";
    printKnob(os, params.radius);
    os << ", iters=";
    printKnob(os, params.bluriters);
    os << ", type=" << params.radiusType;
    printSources(os);
    os << ")";
}

// Maps a radius to a blur width in pixels by a straight line up to 0.5 and a quadratic in each
// range above it. The sums run in long double and are rounded to float once, at the end. A radius
// of 1 gives 0.641 + 1.0069 + 0.2237, about 1.87.
float Blur::blurRadiusCurve(float x)
{
    using L = long double;
    const L v = x;
    if (x <= 0.5f)
        return float(L(1.8f) * v);
    if (x <= 1.8f)
        return float(L(0.641f) * v * v + (L(1.0069f) * v + L(0.2237f)));
    if (x <= 15.0f)
        return float(L(0.0109f) * v * v + (L(2.727f) * v - L(0.823f)));
    return float(L(0.00028342f) * v * v + (L(2.8839f) * v - L(0.7456f)));
}

std::int32_t Blur::pixelRadiusFor(float r)
{
    // Written as a negation so that NaN gives 0 along with zero and negative radii.
    if (!(r > 0.0f))
        return 0;
    std::int32_t p = saturatingTrunc(blurRadiusCurve(r) * 16.0f);
    // Above 15 pixels the fraction is dropped, which lets makeContext split in whole pixels.
    // Radius 10 gives about 27.54 pixels, or 440 sixteenths, cut to 432, which is 27 pixels.
    if (p > 240)
        p -= p % 16;
    return std::max(p, 0);
}

float Blur::radiusPixels(GraphRunnerContext& ctx) const
{
    const Rect& b = bounds(ctx);
    if (params.radiusType == 0) {
        // 64-bit squares: a side above 46340 pixels would overflow 32 bits.
        const std::int64_t sq = b.width() * b.width() + b.height() * b.height();
        // Type 0 takes the knob as a fraction of the diagonal: 0.01 on a 3000 by 4000 image is 50
        // pixels.
        return float(std::sqrt(double(sq))) * knobFloat(params.radius);
    }
    std::int32_t full = ctx.fullImageSize().first;
    if (full <= 0) {
        HM_LOG(FILTER_WARNING, "Blur \"", params.name, "\": no full image size, radius taken at scale 1");
        full = static_cast<std::int32_t>(b.width());
    }
    // Other types take the knob in pixels of the full image, scaled to the width at hand: 10 at
    // 1000 of 4000 pixels wide gives 2.5.
    const float scaled = float(numberKnobValue(params.radius) * double(b.width()));
    // An empty image with no known full size still has a width of 0 here, so the division is
    // skipped.
    return full > 0 ? scaled / float(full) : 0.0f;
}

BlurContext Blur::makeContext(float radiusPixels, std::int32_t iters, const Rect& b)
{
    BlurContext c;
    c.iters = std::clamp(iters, 1, 3);
    c.pixelRadius = pixelRadiusFor(radiusPixels);
    // A box wider than the image only weighs its edge pixels more: the larger side is
    // all a radius can use, and it keeps the margin and the sums bounded.
    const std::int64_t most = std::max<std::int64_t>(16, 16 * std::max(b.width(), b.height()));
    // The limit is a multiple of 16, so a capped radius still splits in whole pixels.
    if (c.pixelRadius > most)
        c.pixelRadius = static_cast<std::int32_t>(most);
    // A zero radius leaves radii empty, which run takes as the sign to copy.
    if (c.pixelRadius >= 1) {
        // Whole-pixel radii split in whole pixels, fractional ones in sixteenths.
        const std::int32_t unit = c.pixelRadius % 16 == 0 ? 16 : 1;
        c.radii = BoxBlur::split(c.pixelRadius / unit, c.iters);
        // Back to sixteenths, so that radii has one unit whichever way it was split.
        for (std::int32_t& r : c.radii)
            r *= unit;
        c.margin = BoxBlur::reach(c.radii);
    }
    return c;
}

// Gives the tile size as a multiple of the base tile. Adjacent tiles gather overlapping margins,
// so a wide margin calls for larger tiles, about half the image on each side: with 256-pixel base
// tiles, a 2048-pixel width gives 4.
Point Blur::tilesFor(const Rect& b, const ColorMode& cm, std::int32_t margin)
{
    const Point base = baseTileSize(cm);
    // 64-bit: a margin clamped to a huge image's side times kTileMargins.
    if (std::int64_t(kTileMargins) * margin <= base.x)
        return {1, 1};
    const Rect half{b.x0 / 2, b.y0 / 2, b.x1 / 2, b.y1 / 2};
    const Rect aligned = alignToTiles(half, base);
    return {std::max<std::int32_t>(1, static_cast<std::int32_t>(aligned.width() / base.x)),
            std::max<std::int32_t>(1, static_cast<std::int32_t>(aligned.height() / base.y))};
}

void Blur::preflight(GraphRunnerContext& ctx) const
{
    const Rect& b = bounds(ctx);
    const float r = radiusPixels(ctx);
    auto c = boost::make_shared<BlurContext>(makeContext(r, knobInt(params.bluriters), b));
    // Uses the radius before makeContext's cap, so the notice reports the size that was asked for.
    if (pixelRadiusFor(r) / 16 > std::min(b.width(), b.height()))
        HM_LOG(FILTER_NOTICE, "Blur radius ", pixelRadiusFor(r) / 16, " for \"", params.name,
               "\" larger than image dimensions ",
               Point{static_cast<std::int32_t>(b.width()), static_cast<std::int32_t>(b.height())});
    rememberContext<BlurContext>(ctx, c);

    const Point m = tilesFor(b, colorMode(ctx), c->margin);
    HM_LOG(FILTER_NOTICE, "Blur imageFor ", formatPointer(this), " ", b, " ", m);
    const ImagePtr image = ctx.imageFor(*this, b, colorMode(ctx), m);
    const Image::Progress p = image->progress();
    HM_LOG(FILTER_NOTICE, "Blur imageFor ", formatPointer(this), " ", b, " ", m, ": tile size ", image->tileSize(),
           " ", p.tilesDone, "/", p.tileCount);
}

TileDependencyGraph Blur::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    const std::int32_t m = context(ctx)->margin;
    // The margin must match the one run gathers with, or run would need source tiles that were not
    // identified here.
    return identifyAdjacentTiles(ctx, *this, requiredSource(0), {-m, -m, m, m});
}

void Blur::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    const boost::shared_ptr<const BlurContext> c = context(ctx);
    const Rect& d = tile->bounds;
    HM_LOG(FILTER_INFO, "Blur ", formatPointer(this), " \"", params.name, "\" ", d, " radius=", c->pixelRadius,
           " running");
    const PixelNode& source = requiredSource(0);
    const ImagePtr sourceImage = source.doImageFrom(ctx);
    HM_ASSERT_F(sourceImage, " (the source of Blur \"%s\" has no image)", params.name.c_str());
    const std::int32_t m = c->margin;
    const ImagePtr gathered = sources.gatherSourceImage(ctx.pixelPool(), source.nodeId(ctx), *sourceImage,
                                                        {d.x0 - m, d.y0 - m, d.x1 + m, d.y1 + m});
    // The source tiles can go before the blur starts, since the code below reads only the gathered
    // image.
    sources.releaseSourcesForNode(source.nodeId(ctx));
    HM_ASSERT(gathered && gathered->samples());
    dispatchColorMode(colorMode(ctx), "", [&](auto px) {
        using Px = decltype(px);
        if (c->radii.empty())
            tile->copyFrom(*gathered);
        else
            run<Px>(*c, *gathered, *tile);
    });
    HM_LOG(FILTER_INFO, "Blur ", formatPointer(this), " \"", params.name, "\" ", d, " done");
}

template <class Px>
void Blur::run(const BlurContext& c, const Image& source, const Tile& dst)
{
    HM_LOG(FILTER_INFO, "Blur::run src ", source.bounds(), " dst ", dst.tileId, " ", dst.bounds);
    // A zero radius must not get here; the caller copies the tile instead.
    HM_ASSERT(c.pixelRadius > 0 && !c.radii.empty());
    BoxBlur::run<Px>(source, dst, c.radii);
}

template void Blur::run<RGB8>(const BlurContext&, const Image&, const Tile&);
template void Blur::run<RGB16>(const BlurContext&, const Image&, const Tile&);

} // namespace hm

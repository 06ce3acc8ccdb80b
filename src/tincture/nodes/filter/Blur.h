#pragma once
// Softens its source with a repeated box blur.  The radius knob (a fraction of the image
// diagonal for radiusType 0, else pixels of the full-size image, scaled to the rendered
// width) goes through a fitted response curve to a box radius in sixteenths of a pixel;
// radii up to 15 pixels keep their fraction (the box's end pixels weigh it), larger ones
// are whole pixels.  The radius is split over `bluriters` iterations (1 .. 3; the knob
// is clamped), each a horizontal then a vertical moving average (BoxBlur); the image's
// edge pixels are repeated.
//
// Each output tile gathers its source grown by the iterations' summed reach, so tiles
// join without seams at every radius, fractional ones included.  The node's tiles are
// about a quarter of the image each, so that the margin adds little work, unless a
// base tile is at least 32 margins wide: a small radius keeps base tiles, which the
// next node consumes and frees as the run moves down the image.  A large tile is
// blurred in blocks that the pool's workers share (BoxBlur).  A zero radius (below a
// sixteenth of a pixel) copies the source into plain tiles.  A radius larger than the
// image logs a notice and is clamped to the image's larger side.  An unset full-image
// size counts as the rendered width, with a warning.
// RGB8 and RGB16; any other mode fails the tile with "Blur can't handle the color mode %d".
//
// Threads: preflight and identification on the preparing thread; run on any worker,
// many at once (reads the context and the gathered source).

#include "tincture/nodes/filter/BlurContext.h"
#include "tincture/nodes/filter/BlurParams.h"
#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <cstdint>
#include <iosfwd>

namespace hm {

class Blur : public SimpleFilter<Blur, 1>, public NeedsAdjacentTiles {
public:
    Blur(const BlurParams& params, ConstPixelNodePtr source);

    // "Blur(\"" name "\", radius=" knob ", iters=" knob ", type=" type ", src=" source ")"
    void print(std::ostream& os) const override;
    std::string dotShape() const override { return "octagon"; }
    void preflight(GraphRunnerContext& ctx) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // The radius in pixels of the rendered image (before the response curve).
    float radiusPixels(GraphRunnerContext& ctx) const;
    // The context for a radius in pixels, bounds and iteration count.
    static BlurContext makeContext(float radiusPixels, std::int32_t iters, const Rect& bounds);
    // The box radius in sixteenths for r pixels: curve(r) * 16 truncated, whole pixels
    // above 240.  Non-positive or NaN r gives 0; the result saturates.
    static std::int32_t pixelRadiusFor(float r);
    static float blurRadiusCurve(float x);
    // The tile multiplier for a margin: 1 x 1 where a base tile is kTileMargins margins
    // wide or more, else tiles of about a quarter of `bounds`.
    static Point tilesFor(const Rect& bounds, const ColorMode& cm, std::int32_t margin);
    static constexpr std::int32_t kTileMargins = 32;

    boost::shared_ptr<const BlurContext> context(GraphRunnerContext& ctx) const { return contextOf<BlurContext>(ctx); }

    // The kernel: blurs `source` (covering dst grown by c.margin, clipped to the image)
    // into dst.  Px is RGB8 or RGB16.
    template <class Px>
    static void run(const BlurContext& c, const Image& source, const Tile& dst);

    const BlurParams params;
};

} // namespace hm

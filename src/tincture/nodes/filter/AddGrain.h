#pragma once
// Film grain: Gaussian noise, one value per pixel shared by its three channels, added to
// the source (background < 0) or laid over a flat grey level (background >= 0, an 8-bit
// level carried to the 16-bit scale for RGB16).  The standard deviation is
// diagonal * range / 3500 (limited to full scale) times percent, so the grain keeps its
// look at every image size.  The limit holds for the run's full image: a reduced copy
// of it (a preview) gets the full image's deviation times its share of the diagonal,
// so that it shows the grain that the full image has once scaled down.
//
// Reproducible: every tile draws its pixels, in row order, from its own noise stream
// (GaussianNoise) seeded by tileSeed, so the same image and knobs give the same grain
// whatever the number of workers or the order of tiles, and at 16 bits the same grain
// as at 8.  Only the Gaussian distribution exists: any
// other `distributionMode` draws Gaussian noise, with a warning.
//
// A range knob is clamped to 0 .. 255 and a negative or NaN percent counts as 0.
// Preflight fails for a colour mode other than RGB8 or RGB16 ("AddGrain preflight can't
// handle the color mode %d").
//
// Threads: preflight builds the context once; run on many workers at once, each with its
// own generator, reading the context and its source tile and writing its own tile.

#include "tincture/nodes/filter/AddGrainContext.h"
#include "tincture/nodes/filter/AddGrainParams.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/GaussianNoise.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <cstdint>
#include <iosfwd>
#include <utility>

namespace hm {

class AddGrain : public SimpleFilter<AddGrain, 1>, public HasSimpleNeeds {
public:
    static constexpr std::int32_t kGaussian = 1;

    AddGrain(const AddGrainParams& params, ConstPixelNodePtr source);

    // "AddGrain(\"" id "\", percent=" knob ", grain=" n ", dist=" n ", range=" knob
    // ", background=" knob ", src=" source ")"
    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    // The run's context for an image of `bounds` on the sample scale of Px, rendered from
    // a full image of `fullSize` (none given, or 0: the image is the full one).
    template <class Px>
    AddGrainContext contextFor(const Rect& bounds, std::pair<std::int32_t, std::int32_t> fullSize = {0, 0}) const;

    // The noise stream of the tile whose top left corner is (x0, y0): its column and row
    // in base tiles side by side, turned by the range knob.  Tiles of one picture lie
    // whole base tiles apart, so no two of them share a stream (up to 65536 tiles a
    // side); a tile at the same place has the same stream in every render.
    static std::uint32_t tileSeed(std::int32_t x0, std::int32_t y0, std::int32_t seedRange) noexcept
    {
        const std::uint32_t column = (std::uint32_t(x0) >> 8) & 0xFFFFu;
        const std::uint32_t row = (std::uint32_t(y0) >> 8) & 0xFFFFu;
        return ((row << 16) | column) ^ (std::uint32_t(seedRange) * 0x9E3779B1u);
    }

    template <class Px>
    void runTile(GraphRunnerContext& ctx, const Tile& dst, const TileArray& src) const
    {
        checkWithin(dst, *src[0]);
        grainTile<typename Px::Sample>(*contextOf<AddGrainContext>(ctx), dst, *src[0]);
    }

    const AddGrainParams params;

private:
    template <class Sample>
    static void grainTile(const AddGrainContext& c, const Tile& dst, const Tile& src);
};

} // namespace hm

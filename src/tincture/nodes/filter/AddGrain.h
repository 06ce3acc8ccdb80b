#pragma once
// Film grain: Gaussian noise, one value per pixel shared by its three channels, added to
// the source (background < 0) or laid over a flat grey level (background >= 0, an 8-bit
// level carried to the 16-bit scale for RGB16).  The standard deviation is
// diagonal * range / 3500 (limited to full scale) times percent, so the grain keeps its
// look at every image size.
//
// Reproducible: every tile draws from its own MT19937 seeded with x0 + y0 of the tile
// plus the range knob, so the same image and knobs give the same grain whatever the
// number of workers or the order of tiles, and at 16 bits the same grain as at 8.  Only the Gaussian distribution
// exists: any other `distributionMode` draws Gaussian noise, with a warning.
//
// Preflight fails for a negative range ("range >= 0") or a negative or NaN percent
// ("percent >= 0.0"), and for a colour mode other than RGB8 or RGB16 ("AddGrain preflight
// can't handle the color mode %d").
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
#include <random>

namespace hm {

class AddGrain : public SimpleFilter<AddGrain, 1>, public HasSimpleNeeds {
public:
    static constexpr std::int32_t kGaussian = 1;

    AddGrain(const AddGrainParams& params, ConstPixelNodePtr source);

    // "AddGrain(\"" id "\", percent=" knob ", grain=" n ", dist=" n ", range=" knob
    // ", background=" knob ", src=" source ")"
    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    // The run's context for an image of `bounds` on the sample scale of Px; fails as
    // preflight does for a negative range or percent.
    template <class Px>
    AddGrainContext contextFor(const Rect& bounds) const;

    template <class Px>
    void runTile(GraphRunnerContext& ctx, const Tile& dst, const TileArray& src) const
    {
        using Sample = typename Px::Sample;
        checkWithin(dst, *src[0]);
        const boost::shared_ptr<const AddGrainContext> c = contextOf<AddGrainContext>(ctx);
        const std::int64_t seed = std::int64_t(dst.bounds.x0) + dst.bounds.y0 + c->seedRange;
        std::mt19937 rng(static_cast<std::uint32_t>(seed));
        GaussianNoise noise(c->mean, c->sigma);
        const std::int64_t level = c->background;
        const int width = static_cast<int>(dst.bounds.width());
        for (std::int32_t y = dst.bounds.y0; y < dst.bounds.y1; ++y) {
            const auto* in = reinterpret_cast<const Sample*>(src[0]->pixelAt(dst.bounds.x0, y));
            auto* out = reinterpret_cast<Sample*>(dst.pixelAt(dst.bounds.x0, y));
            for (int i = 0; i < width * 3; i += 3) {
                const std::int64_t n = saturatingTrunc(noise(rng));
                for (int k = 0; k < 3; ++k)
                    out[i + k] = clampSample<Px>((level < 0 ? in[i + k] : level) + n);
            }
        }
    }

    const AddGrainParams params;
};

} // namespace hm

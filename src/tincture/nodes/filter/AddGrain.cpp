/*
 * Lays Gaussian grain over an image, tile by tile. preflight turns the knobs and the image size
 * into one AddGrainContext through contextFor and stores it for the run. grainTile then reads that
 * context for each tile, draws the noise in chunks into a local buffer and passes each chunk to
 * addNoise, which adds it to the source samples or to the flat level and clamps the result.
 */
#include "tincture/nodes/filter/AddGrain.h"

#include "tincture/nodes/filter/TargetClones.h"
#include "tincture/numberKnobValue.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace hm {

namespace {

// Pixels per chunk of noise values (they stay in L1).
constexpr int kChunk = 256;

// Adds each pixel's noise value to its three samples, or to the level (>= 0).  The
// values lie within +-GaussianNoise::kLimit and the level within full scale + 65536, so
// the sums fit 32 bits and clamp as the exact ones would.
template <class S, int kMax>
HM_VECTOR_CLONES void addNoise(const S* __restrict in, S* __restrict out, const std::int32_t* __restrict noise,
                               int n, std::int32_t level) noexcept
{
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            // The noise is indexed by pixel and not by sample, which keeps the grain grey. With
            // kMax 255, a sample of 250 and noise 12 give 262, stored as 255; a sample of 5 and
            // noise -9 give 0.
            const std::int32_t v = (level < 0 ? std::int32_t(in[3 * i + k]) : level) + noise[i];
            out[3 * i + k] = static_cast<S>(v < 0 ? 0 : v > kMax ? kMax : v);
        }
}

} // namespace

template <class Sample>
void AddGrain::grainTile(const AddGrainContext& c, const Tile& dst, const Tile& src)
{
    constexpr int kMax = sizeof(Sample) == 1 ? RGB8::kMax : RGB16::kMax;
    // The seed comes from the output tile's corner, so the extent of the source tile has no
    // influence on the grain.
    const GaussianNoise noise(tileSeed(dst.bounds.x0, dst.bounds.y0, c.seedRange), c.mean, c.sigma);
    const int width = static_cast<int>(dst.bounds.width());
    std::int32_t values[kChunk];
    for (std::int32_t y = dst.bounds.y0; y < dst.bounds.y1; ++y) {
        const auto* in = reinterpret_cast<const Sample*>(src.pixelAt(dst.bounds.x0, y));
        auto* out = reinterpret_cast<Sample*>(dst.pixelAt(dst.bounds.x0, y));
        // Position of the row's first pixel in the tile's noise stream. In a tile 300 wide, row 2
        // starts at 600: its first chunk asks for 256 values from 600, its second for the
        // remaining 44 from 856.
        const std::uint32_t rowStart = std::uint32_t(y - dst.bounds.y0) * std::uint32_t(width);
        for (int x = 0; x < width; x += kChunk) {
            const int n = std::min(kChunk, width - x);
            noise.truncatedValues(rowStart + std::uint32_t(x), n, values);
            addNoise<Sample, kMax>(in + 3 * x, out + 3 * x, values, n, c.background);
        }
    }
}

// The template's body is visible only here, while runTile in the header calls it, so both sample
// types have to be instantiated in this place.
template void AddGrain::grainTile<std::uint8_t>(const AddGrainContext&, const Tile&, const Tile&);
template void AddGrain::grainTile<std::uint16_t>(const AddGrainContext&, const Tile&, const Tile&);

AddGrain::AddGrain(const AddGrainParams& p, ConstPixelNodePtr source)
    : SimpleFilter<AddGrain, 1>("AddGrain", {std::move(source)}), params(p)
{
}

void AddGrain::print(std::ostream& os) const
{
    os << "AddGrain(\"" << params.name << "\", percent=";
    printKnob(os, params.percent);
    os << ", grain=" << params.grainMode << ", dist=" << params.distributionMode << ", range=";
    printKnob(os, params.range);
    os << ", background=";
    printKnob(os, params.background);
    printSources(os);
    os << ")";
}

template <class Px>
AddGrainContext AddGrain::contextFor(const Rect& bounds, std::pair<std::int32_t, std::int32_t> fullSize) const
{
    AddGrainContext c;
    // Knobs come from files and recipes: a strength below nothing (or NaN) is none, and
    // a range beyond a full 8-bit level adds nothing, as the deviation is capped anyway.
    const std::int32_t seedRange = std::clamp(knobInt(params.range), 0, 255);
    const std::int32_t range = levelForSample<Px>(seedRange);
    const float knobPercent = knobFloat(params.percent);
    // The comparison is false for NaN, which therefore ends up as 0 too.
    const float percent = knobPercent > 0.0f ? knobPercent : 0.0f;
    c.range = range;
    c.seedRange = seedRange;
    c.percent = percent;
    c.width = static_cast<std::int32_t>(bounds.width());
    c.height = static_cast<std::int32_t>(bounds.height());
    // Squared in 64 bits: a width of 50000 gives 2.5 billion, more than 32 signed bits hold.
    const std::int64_t squares = std::int64_t(c.width) * c.width + std::int64_t(c.height) * c.height;
    c.diagonal = static_cast<float>(std::sqrt(static_cast<double>(squares)));
    // An image of 3000 by 4000 has the diagonal 5000; with range 7 the base is 5000 * 7 / 3500 =
    // 10.
    const long double base = static_cast<long double>(c.diagonal) * range / 3500.0L;
    c.sigmaBase = std::min(static_cast<float>(base), float(Px::kMax));
    const double fullSquares = double(fullSize.first) * fullSize.first + double(fullSize.second) * fullSize.second;
    const auto fullDiagonal = static_cast<long double>(std::sqrt(fullSquares));
    // The result differs from the plain formula only where the full image hits the limit. At 8
    // bits with range 255, a full diagonal of 5000 gives about 364, limited to 255; a copy with
    // diagonal 1250 gets a quarter of that, 63.75, where its own size would have given about 91.
    // Without a full size, or with one that is no larger, the base above stands.
    if (fullSize.first > 0 && fullSize.second > 0 && fullDiagonal > c.diagonal) {
        const long double fullBase = std::min(fullDiagonal * range / 3500.0L, static_cast<long double>(Px::kMax));
        c.sigmaBase = static_cast<float>(fullBase * c.diagonal / fullDiagonal);
    }
    // percent is a plain factor, 1 leaving the base as it is. It comes after the limit, so a
    // larger value can take sigma beyond full scale.
    c.sigma = c.sigmaBase * c.percent;
    const std::int32_t background = knobInt(params.background);
    // Every negative knob becomes -1, the sign addNoise tests to choose the source samples.
    c.background = background < 0 ? -1 : std::min(levelForSample<Px>(background), Px::kMax + 65536);
    return c;
}

template AddGrainContext AddGrain::contextFor<RGB8>(const Rect&, std::pair<std::int32_t, std::int32_t>) const;
template AddGrainContext AddGrain::contextFor<RGB16>(const Rect&, std::pair<std::int32_t, std::int32_t>) const;

void AddGrain::preflight(GraphRunnerContext& ctx) const
{
    if (params.distributionMode != kGaussian)
        HM_LOG(FILTER_WARNING, "AddGrain \"", params.name, "\": distribution ", params.distributionMode,
               " is not implemented, will use the Gaussian one");
    dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
        // Must be stored before any tile runs: runTile fetches it back under this same type.
        rememberContext(ctx, boost::make_shared<const AddGrainContext>(
                                 contextFor<decltype(px)>(bounds(ctx), ctx.fullImageSize())));
    });
    simplePreflight(ctx);
}

} // namespace hm

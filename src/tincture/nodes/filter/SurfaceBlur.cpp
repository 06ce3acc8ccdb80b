/*
 * Smooths tiles by averaging the levels around each pixel. preflight turns the knobs into one
 * SurfaceBlurContext, remembered for the run; doIdentifySourceTiles and run both take their margin
 * from it, so it must come first. run gathers the source widened by that margin and hands it to
 * blur, which works on 8-bit levels and splits the rows into forked parts. Small windows go
 * through LevelWindows, larger ones through banded histograms. Both routes end in store, which
 * restores the sample depth and applies the mix for small radii.
 */
#include "tincture/nodes/filter/SurfaceBlur.h"

#include "tincture/Knob.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/NarrowLevelsAvx512.h"
#include "tincture/nodes/filter/SlidingHistogramBands.h"
#include "tincture/nodes/filter/levelsOf.h"
#include "tincture/nodes/filter/windowGeometry.h"
#include "tincture/nodes/forkRowBands.h"
#include "tincture/numberKnobValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

namespace hm {

using logging::formatPointer;

namespace {

// The weighted mean of the levels lo .. hi of the window hist[g] (+ hist[i]); the centre
// level when no level weighs anything.
template <bool kWithDifference>
std::int32_t weightedLevel(const SurfaceBlurContext& c, const std::int32_t* core, const std::int32_t* diff,
                           std::int32_t v, std::int32_t step)
{
    // Levels differ by at most 255, so a larger threshold adds nothing. A negative one admits no
    // level, not even the centre, and the sample stays as it is.
    const std::int32_t t = std::min(c.threshold, 255);
    if (t < 0)
        return v;
    const std::int32_t lo = std::max(v - t, 0);
    const std::int32_t hi = std::min(v + t, 255);
    // Shifted so that w[f] is the weight for the difference f - v: with v = 200, level 190 reads
    // weights[245].
    const std::int32_t* w = c.weights.data() + 255 - v;
    std::int64_t sum = 0;
    std::int64_t wsum = 0;
    // A step above 1 samples the levels from lo upwards, so the centre may be passed over: v =
    // 100, t = 10 and step 4 visit 90, 94, 98, 102, 106 and 110.
    for (std::int32_t f = lo; f <= hi; f += step) {
        std::int64_t count = core[f];
        if constexpr (kWithDifference)
            count += diff[f];
        const std::int64_t weighted = count * w[f];
        sum += weighted * f;
        wsum += weighted;
    }
    return wsum != 0 ? static_cast<std::int32_t>(sum / wsum) : v;
}

// The sums of count * weight (ws) and count * weighted difference (ds) over n levels,
// the counts taken as Count: int16_t with 16-bit tables gives pairwise 16-bit products.
template <class Count, class Weight, class Sum>
void weighLevels(const std::uint16_t* counts, const Weight* w, const Weight* wd, int n, Sum& ws, Sum& ds)
{
    for (int k = 0; k < n; ++k) {
        // Going through int16_t keeps the value only for counts up to 32767, which the caller's
        // narrow test ensures.
        const Sum count = static_cast<Count>(counts[k]);
        ws += count * w[k];
        ds += count * wd[k];
    }
}

// The same from a level window, over aligned groups of 16 levels in lanes.  The level sum is
// v * wsum plus the sum of count * weight * (level - v), taken modulo 2^32: at most 255^2
// samples weighing at most 256 each keep the true sum below 2^32, so the modular one is
// exact.  `narrow`: the window counts and the context's narrow tables fit 16 bits.
std::int32_t weightedLevel(const SurfaceBlurContext& c, const LevelWindows& window, int ch, std::int32_t v,
                           bool narrow)
{
    constexpr int kStep = SurfaceBlurContext::kLevelGroup;
    const std::int32_t t = std::min(c.threshold, 255);
    if (t < 0)
        return v;
    // Levels beyond the threshold weigh 0 in the lane tables, so a bin may reach past it.
    const int first = std::max(v - t, 0) / kStep;
    const int last = std::min(v + t, 255) / kStep;
    const std::uint16_t* counts = window.levels(ch) + first * kStep;
    const int n = (last - first + 1) * kStep;
    // v = 100 and t = 10 cover groups 5 and 6, that is levels 80 to 111 with n = 32. Here at is
    // 251, or kLanePad + 255 - 20, the entry for level 80; it holds 0 because 20 exceeds the
    // threshold.
    const std::size_t at = SurfaceBlurContext::kLanePad + 255 - std::size_t(v) + std::size_t(first) * kStep;
    std::uint32_t ws = 0;
    std::uint32_t ds = 0;
    if (narrow) {
        // Signed 32-bit sums cannot overflow here: the counts add up to at most 32767 and no table
        // entry exceeds 32767 in size, so a sum stays below 2^30.
        std::int32_t narrowWs = 0;
        std::int32_t narrowDs = 0;
        weighLevels<std::int16_t>(counts, c.narrowWeights.data() + at, c.narrowWeightedDifferences.data() + at, n,
                                  narrowWs, narrowDs);
        ws = static_cast<std::uint32_t>(narrowWs);
        ds = static_cast<std::uint32_t>(narrowDs);
    } else {
        weighLevels<std::uint16_t>(counts, c.laneWeights.data() + at, c.laneWeightedDifferences.data() + at, n, ws,
                                   ds);
    }
    // With v = 100, ws = 10 and ds = -30, adding the wrapped ds brings 1000 down to 970 and the
    // result is 97.
    return ws != 0 ? static_cast<std::int32_t>((std::uint32_t(v) * ws + ds) / ws) : v;
}

// Stores channel ch of pixel (x, y): level v blurred to b, mixed into the source by a / 128.
template <class Px>
void store(const Image& src, const Tile& dst, std::int32_t x, std::int32_t y, int ch, std::int32_t v,
           std::int32_t b, std::int32_t a)
{
    using S = typename Px::Sample;
    std::int64_t s = v;
    std::int64_t blurred = b;
    if constexpr (Px::kMax != 255) {
        // The full-depth sample comes from src, as v has already lost its low bits, and is capped
        // at full scale before the level change is added.
        s = std::min<std::int64_t>(reinterpret_cast<const S*>(src.pixelAt(x, y))[ch], Px::kMax);
        blurred = clampSample<Px>(s + level8To16(b) - level8To16(v));
    }
    // a = 128 takes the blur alone. Radius 0.5 gives a = 64, and then s = 100 with blurred = 140
    // stores (6400 + 8960) / 128 = 120.
    reinterpret_cast<S*>(dst.pixelAt(x, y))[ch] =
        a == 128 ? clampSample<Px>(blurred) : clampSample<Px>((s * (128 - a) + blurred * a) / 128);
}

// Below radius 1 the radius-1 blur is mixed into the source by a / 128.
std::int32_t mixOf(const SurfaceBlurContext& c) { return c.radius < 1 ? saturatingTrunc(c.radius * 128.0) : 128; }

// Serves the windows too large for LevelWindows. Histogram g, the middle one, holds a full window;
// a band's other rows are that window plus their own difference histogram, so row g needs no
// second table.
template <class Px, class Storage>
void blurRows(const SurfaceBlurContext& c, const Image& src, const Image& levels, const Tile& dst, const Rect& area,
              Storage& st)
{
    HM_LOG(FILTER_DEBUG, "SurfaceBlur doDoRunRun ", Storage::name(), " bytesInMode=", dst.colorMode.bytesPerPixel);
    const int g = st.count() / 2;
    const std::int32_t step = st.levelStep();
    const std::int32_t a = mixOf(c);
    runBands(st, levels, area, c.windowRadius(), [&](std::int32_t x, std::int32_t y, int i) {
        const std::uint8_t* centre = levels.pixelAt(x, y);
        for (int ch = 0; ch < 3; ++ch) {
            const std::int32_t v = centre[ch];
            const std::int32_t b = i == g ? weightedLevel<false>(c, st.hist(ch, g), nullptr, v, step)
                                          : weightedLevel<true>(c, st.hist(ch, g), st.hist(ch, i), v, step);
            store<Px>(src, dst, x, y, ch, v, b, a);
        }
    });
    HM_LOG(FILTER_DEBUG, "SurfaceBlur doDoRunRun ", Storage::name(), " done");
}

template <class Px, class Weigh>
void blurLevelWindows(const SurfaceBlurContext& c, const Image& src, const Image& levels, const Tile& dst,
                       const Rect& area, const Weigh& weigh)
{
    HM_LOG(FILTER_DEBUG, "SurfaceBlur doDoRunRun LevelWindows rows ", area.y0, " .. ", area.y1);
    const std::int32_t a = mixOf(c);
    LevelWindows::run(levels, area, c.windowRadius(), [&](std::int32_t x, std::int32_t y, const LevelWindows& w) {
        const std::uint8_t* centre = levels.pixelAt(x, y);
        std::int32_t blurred[4];
        weigh(w, centre, blurred);
        for (int ch = 0; ch < 3; ++ch)
            store<Px>(src, dst, x, y, ch, centre[ch], blurred[ch], a);
    });
}

template <class Px>
void blurLevelWindows(const SurfaceBlurContext& c, const Image& src, const Image& levels, const Tile& dst,
                       const Rect& area)
{
    const std::int64_t side = 2 * std::int64_t(c.windowRadius()) + 1;
    // Radius 90 has 181 * 181 = 32761 samples in its window and passes the 16-bit test; radius 91
    // has 33489 and takes the 32-bit tables.
    const bool narrow = c.narrowLanes && side * side <= std::numeric_limits<std::int16_t>::max();
#if HM_NARROW_LEVELS_AVX512
    // A negative threshold is kept from the vector kernel; weightedLevel answers it by returning
    // the centre level.
    if (narrow && c.threshold >= 0 && hasNarrowLevelsAvx512()) {
        blurLevelWindows<Px>(c, src, levels, dst, area, NarrowLevelsAvx512{c});
        return;
    }
#endif
    blurLevelWindows<Px>(c, src, levels, dst, area,
                          [&](const LevelWindows& w, const std::uint8_t* centre, std::int32_t* blurred) {
                              for (int ch = 0; ch < 3; ++ch)
                                  blurred[ch] = weightedLevel(c, w, ch, centre[ch], narrow);
                          });
}

} // namespace

SurfaceBlur::SurfaceBlur(const SurfaceBlurParams& p, ConstPixelNodePtr source)
    : SimpleFilter<SurfaceBlur, 1>("SurfaceBlur", {std::move(source)}), params(p)
{
}

void SurfaceBlur::print(std::ostream& os) const
{
    os << "SurfaceBlur(\"" << params.name << "\", radius=";
    printKnob(os, params.radius);
    printSources(os);
    os << ")";
}

float SurfaceBlur::pixelRadius(GraphRunnerContext& ctx) const
{
    const Rect& b = bounds(ctx);
    const std::int64_t w = b.width();
    const std::int64_t h = b.height();
    const double k = numberKnobValue(params.radius);
    float r;
    // Absolute radius: 20 pixels of a 2000-wide full image rendered 500 wide become 20 * 500 /
    // 2000 = 5. In both branches the clamp keeps a huge knob value within float range.
    if (params.radiusType == 1) {
        const float product = static_cast<float>(std::clamp(k * double(w), -1e30, 1e30));
        r = product / static_cast<float>(fullWidthOrRendered(ctx, *this, w));
    } else {
        // Relative radius: 0.01 on a 400 by 300 image, whose diagonal is 500, gives 5.
        const float diagonal = static_cast<float>(std::sqrt(static_cast<double>(w * w + h * h)));
        r = static_cast<float>(std::clamp(k * diagonal, -1e30, 1e30));
    }
    // NaN fails both tests and counts as 0.
    return r > 0 ? std::min(r, static_cast<float>(std::min(w, h))) : 0.0f;
}

void SurfaceBlur::preflight(GraphRunnerContext& ctx) const
{
    // The level threshold is twice the knob, truncated: 12.7 gives 25.
    const std::int32_t threshold = saturatingTrunc(2.0 * numberKnobValue(params.threshval));
    auto c = boost::make_shared<const SurfaceBlurContext>(pixelRadius(ctx), threshold,
                                                          numberKnobValueInt(params.levelstep), params.mode);
    rememberContext(ctx, c);
    const Rect& b = bounds(ctx);
    const ColorMode& cm = colorMode(ctx);
    ctx.imageFor(*this, b, cm, tileMultiplierFor(c->margin(), b, cm));
}

TileDependencyGraph SurfaceBlur::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    // The same margin as run gathers with: were it smaller here, run could reach for tiles the
    // graph has not waited for.
    const std::int32_t m = contextOf<SurfaceBlurContext>(ctx)->margin();
    return identifyAdjacentTiles(ctx, *this, requiredSource(0), {-m, -m, m, m});
}

void SurfaceBlur::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    const ColorMode& cm = colorMode(ctx);
    HM_ASSERT(cm == ColorModeRGB8() || cm == ColorModeRGB16());
    const boost::shared_ptr<const SurfaceBlurContext> c = contextOf<SurfaceBlurContext>(ctx);
    HM_LOG(FILTER_INFO, "SurfaceBlur ", formatPointer(this), " \"", params.name, "\" ", tile->bounds,
           " radius=", c->radius, " numhist=", c->numhist, " running");

    const PixelNode& source = requiredSource(0);
    const std::int32_t m = c->margin();
    const Rect& t = tile->bounds;
    const int node = source.nodeId(ctx);
    const ImagePtr src = sources.gatherSourceImage(ctx.pixelPool(), node, *source.doImageFrom(ctx),
                                                   {t.x0 - m, t.y0 - m, t.x1 + m, t.y1 + m});
    sources.releaseSourcesForNode(node);

    // windowRadius is at least 1 even for radius 0, while the margin is then 0, so blur would look
    // beyond the gathered pixels only to mix nothing in.
    if (c->radius == 0) {
        tile->copyFrom(*src);
        HM_LOG(FILTER_INFO, "SurfaceBlurTask \"", params.name, "\" ", t, " done (zero radius)");
        return;
    }
    dispatchColorMode(cm, "", [&](auto px) { blur<decltype(px)>(*c, *src, *tile, ctx.pixelPool()); });
    HM_LOG(FILTER_INFO, "SurfaceBlur \"", params.name, "\" ", t, " done");
}

template <class Px>
void SurfaceBlur::blur(const SurfaceBlurContext& c, const Image& src, const Tile& dst, PixelPool& pool)
{
    HM_ASSERT(src.colorMode() == dst.colorMode && dst.bounds.within(src.bounds()));
    // Held for the whole call, because the forked parts read levels through a plain reference. An
    // 8-bit source serves as its own levels.
    ImagePtr reduced;
    if constexpr (Px::kMax != 255)
        reduced = levelsOf(src, pool);
    const Image& levels = reduced ? *reduced : src;

    const Rect& d = dst.bounds;
    if (c.windowRadius() <= LevelWindows::kMaxRadius) {
        const std::int64_t work = d.width() * std::int64_t(d.height()) * kColumnWindowCost;
        forkRowBands(d.y0, d.y1, bandParts(work), 1, [&](std::int32_t y0, std::int32_t y1) {
            blurLevelWindows<Px>(c, src, levels, dst, {d.x0, y0, d.x1, y1});
        });
        return;
    }
    const int n = c.numhist;
    // Every update and evaluation costs about what one of the median's does: forked as
    // finely, the few large tiles of a large radius keep every worker busy.
    const std::int64_t work =
        bandWork(d.width() * d.height(), c.windowRadius(), n, 6, 2 * std::int64_t(std::clamp(c.threshold, 0, 255)) + 1);
    // Split with n, the rows of a band, since those share one core histogram. Storage is obtained
    // inside each part, so parts do not update each other's histograms.
    forkRowBands(d.y0, d.y1, bandParts(work), n, [&](std::int32_t y0, std::int32_t y1) {
        withRunStorage(n, c.levelStep, [&](auto& st) { blurRows<Px>(c, src, levels, dst, {d.x0, y0, d.x1, y1}, st); });
    });
}

// blur is a template defined here rather than in the header, so callers elsewhere can link to
// these two versions alone.
template void SurfaceBlur::blur<RGB8>(const SurfaceBlurContext&, const Image&, const Tile&, PixelPool&);
template void SurfaceBlur::blur<RGB16>(const SurfaceBlurContext&, const Image&, const Tile&, PixelPool&);

} // namespace hm

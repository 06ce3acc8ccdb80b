/*
 * Finds each median by counting upward through a window's histogram until the count reaches half
 * the window. preflight fixes the radius and the ranking mode in a MedianBlurContext, which
 * doIdentifySourceTiles and run read back, so it must come first. run gathers the tile's rectangle
 * grown by the radius and hands it to median. There, 8-bit samples with a small radius go through
 * ColumnWindows, and the rest through medianRows over banded histograms. Both split the tile's
 * rows into runs that can be forked, each with its own window state.
 */
#include "tincture/nodes/filter/MedianBlur.h"

#include "tincture/Knob.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/SlidingHistogramBands.h"
#include "tincture/nodes/filter/WideRunStorage.h"
#include "tincture/nodes/filter/levelsOf.h"
#include "tincture/nodes/filter/windowGeometry.h"
#include "tincture/nodes/forkRowBands.h"
#include "tincture/numberKnobValue.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace hm {

using logging::formatPointer;

namespace {

// The first level at which the running count of hist[g] (+ hist[i]) reaches half.
template <bool kWithDifference>
std::int32_t medianLevel(const std::int32_t* core, const std::int32_t* diff, std::int32_t half, std::int32_t levels)
{
    std::int32_t sum = 0;
    for (std::int32_t v = 0; v < levels; ++v) {
        sum += core[v];
        if constexpr (kWithDifference)
            sum += diff[v];
        // With radius 1, half is 4: counts of 3, 2 and 4 at levels 0, 1 and 2 add up to 3, then 5,
        // so level 1 is returned.
        if (sum >= half)
            return v;
    }
    // Reached only when the counts total less than half; the result is still a valid level.
    return levels - 1;
}

// The same over the coarse bins first, then the levels of the bin that reaches half.
template <bool kWithDifference>
std::int32_t medianLevel(const WideRunStorage& st, int c, int g, int i, std::int32_t half)
{
    const std::int32_t* coarseCore = st.coarse(c, g);
    const std::int32_t* coarseDiff = st.coarse(c, i);
    std::int32_t below = 0;
    int bin = 0;
    // The last bin is taken without a test, so bin stays in range. below stays under half
    // throughout, which leaves at least one sample to find in the chosen bin.
    for (; bin < WideRunStorage::kCoarseBins - 1; ++bin) {
        std::int32_t count = coarseCore[bin];
        if constexpr (kWithDifference)
            count += coarseDiff[bin];
        if (below + count >= half)
            break;
        below += count;
    }
    const std::int32_t first = bin << WideRunStorage::kCoarseShift;
    // Where the last bin would run past kLevels, the fine scan is cut short to stay inside the
    // histogram.
    const std::int32_t levels = std::min(1 << WideRunStorage::kCoarseShift, WideRunStorage::kLevels - first);
    // The fine scan counts from zero again, so it gets only what is left of half. With half 40 and
    // bins of 25, 10 and 20, below is 35 and the scan looks for the 5th sample of the third bin.
    return first + medianLevel<kWithDifference>(st.hist(c, g) + first, st.hist(c, i) + first, half - below, levels);
}

// The same from a column window's coarse bins, then the levels of the bin that reaches half.
std::int32_t medianLevel(ColumnWindows& w, int c, std::int32_t half)
{
    const std::uint16_t* coarse = w.coarse(c);
    std::int32_t below = 0;
    int bin = 0;
    for (; bin < ColumnWindows::kBins - 1 && below + coarse[bin] < half; ++bin)
        below += coarse[bin];
    const std::uint16_t* fine = w.fine(c, bin);
    int v = 0;
    // below carries on from the coarse loop, so this compares with the whole of half, not with a
    // remainder.
    for (; v < ColumnWindows::kBinLevels - 1 && below + fine[v] < half; ++v)
        below += fine[v];
    return bin * ColumnWindows::kBinLevels + v;
}

// A median level of Px's samples as a sample of Out.
template <class Px, class Out>
typename Out::Sample outSample(std::int32_t v) noexcept
{
    // The two scales differ only when RGB8 levels go to an RGB16 tile; the other instances pass
    // the level through.
    return static_cast<typename Out::Sample>(Px::kMax == Out::kMax ? v : level8To16(v));
}

template <class Px, class Out, class Storage>
void medianRows(std::int32_t R, const Image& src, const Tile& dst, const Rect& area, Storage& st)
{
    HM_LOG(FILTER_DEBUG, "MedianBlur kernel ", Storage::name(), " n=", st.count(), " rows ", area);
    // Row g of a band has a complete histogram; each other row i is read as that histogram plus
    // its own differences, which is why i == g takes the variant without a second table.
    const int g = st.count() / 2;
    const std::int64_t side = 2 * std::int64_t(R) + 1;
    // The square is taken in 64 bits: at R = 23170 the side is 46341 and the window's 2147488281
    // samples no longer fit 32 bits, while half of them do.
    const auto half = static_cast<std::int32_t>(side * side / 2);
    runBands(st, src, area, R, [&](std::int32_t x, std::int32_t y, int i) {
        auto* out = reinterpret_cast<typename Out::Sample*>(dst.pixelAt(x, y));
        for (int c = 0; c < 3; ++c) {
            std::int32_t v;
            if constexpr (Px::kMax == 255)
                v = i == g ? medianLevel<false>(st.hist(c, g), nullptr, half, 256)
                           : medianLevel<true>(st.hist(c, g), st.hist(c, i), half, 256);
            else
                v = i == g ? medianLevel<false>(st, c, g, g, half) : medianLevel<true>(st, c, g, i, half);
            out[c] = outSample<Px, Out>(v);
        }
    });
}

// Rows per band: the column updates are shared by more rows as n grows, while every
// row but the centre reads two histograms.  16-bit histograms are large, so their
// bands stay short.
int bandRows(std::int32_t R, bool wide)
{
    const int root = static_cast<int>(std::sqrt(static_cast<double>(R)));
    // R = 100 gives 10 rows at 8 bits and 4 at 16; R = 2 gives a single row, which then needs no
    // differences.
    const int n = std::max(1, std::min(root, 2 * R + 1));
    return wide ? std::min(n, 4) : n;
}

} // namespace

MedianBlur::MedianBlur(const MedianBlurParams& p, ConstPixelNodePtr source)
    : SimpleFilter<MedianBlur, 1>("MedianBlur", {std::move(source)}), params(p)
{
}

void MedianBlur::print(std::ostream& os) const
{
    os << "MedianBlur(\"" << params.name << "\", radius=";
    printKnob(os, params.radius);
    printSources(os);
    os << ")";
}

std::int32_t MedianBlur::pixelRadius(GraphRunnerContext& ctx) const
{
    const Rect& b = bounds(ctx);
    const std::int64_t w = b.width();
    const std::int64_t h = b.height();
    const double k = numberKnobValue(params.radius);
    double r;
    // Type 1 scales by rendered over full width: radius 20 with 1000 of 4000 pixels rendered gives
    // 5. Every other type takes a share of the diagonal: 0.25 of a 300 by 400 image, diagonal 500,
    // gives 125.
    if (params.radiusType == 1)
        r = k * double(w) / fullWidthOrRendered(ctx, *this, w);
    else
        r = k * double(static_cast<float>(std::sqrt(static_cast<double>(w * w + h * h))));
    // A radius beyond the image reads nothing new: the smaller side is the most it uses.
    const double most = static_cast<double>(std::min(w, h));
    // Clamping comes before the cast, so a huge knob value cannot overflow it. A negative radius
    // or a NaN fails the comparison and gives 0.
    return r > 0 ? static_cast<std::int32_t>(std::trunc(std::min(r, most))) : 0;
}

void MedianBlur::preflight(GraphRunnerContext& ctx) const
{
    auto c = boost::make_shared<MedianBlurContext>();
    c->pixelRadius = pixelRadius(ctx);
    c->threshold = saturatingTrunc(2.0 * numberKnobValue(params.threshval));
    c->levelStep = numberKnobValueInt(params.levelstep);
    // Both conditions matter: the samples of a deeper picture need the full 16-bit ranking, and in
    // RGB8 mode there is nothing to carry up.
    c->rankLevels = colorMode(ctx).mode == ColorMode::RGB16 && ctx.picturesAre8Bit();
    rememberContext(ctx, boost::shared_ptr<const MedianBlurContext>(c));
    const Rect& b = bounds(ctx);
    const ColorMode& cm = colorMode(ctx);
    ctx.imageFor(*this, b, cm, tileMultiplierFor(c->pixelRadius, b, cm));
}

TileDependencyGraph MedianBlur::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    // This margin must equal the R that run gathers with, or a tile could start before source
    // tiles it reads are done.
    const std::int32_t m = contextOf<MedianBlurContext>(ctx)->pixelRadius;
    return identifyAdjacentTiles(ctx, *this, requiredSource(0), {-m, -m, m, m});
}

void MedianBlur::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    const auto c = contextOf<MedianBlurContext>(ctx);
    const std::int32_t R = c->pixelRadius;
    const Rect& t = tile->bounds;
    HM_LOG(FILTER_INFO, "MedianBlurTask ", formatPointer(this), " \"", params.name, "\" ", t, " R=", R, " running");
    const PixelNode& source = requiredSource(0);
    const int node = source.nodeId(ctx);
    const ImagePtr src = sources.gatherSourceImage(ctx.pixelPool(), node, *source.doImageFrom(ctx),
                                                   {t.x0 - R, t.y0 - R, t.x1 + R, t.y1 + R});
    // The release has to follow the gather; from here on the pixels are read through src alone.
    sources.releaseSourcesForNode(node);
    dispatchColorMode(colorMode(ctx), "", [&](auto px) {
        // Radius 0 is handled first because median asserts R > 0. rankLevels is set only in RGB16
        // mode, so the second branch writes an RGB16 tile.
        if (R < 1)
            tile->copyFrom(*src);
        else if (c->rankLevels)
            median<RGB8, RGB16>(R, *levelsOf(*src, ctx.pixelPool()), *tile);
        else
            median<decltype(px)>(R, *src, *tile);
    });
    HM_LOG(FILTER_INFO, "MedianBlurTask \"", params.name, "\" ", t, " done");
}

template <class Px, class Out>
void MedianBlur::median(std::int32_t R, const Image& src, const Tile& dst)
{
    HM_ASSERT(src.colorMode() == Px::colorMode() && dst.colorMode == Out::colorMode() &&
              dst.bounds.within(src.bounds()) && R > 0);
    constexpr bool kWide = Px::kMax != 255;
    const Rect& d = dst.bounds;
    if (!kWide && R <= ColumnWindows::kMaxRadius) {
        const auto half = static_cast<std::int32_t>((2 * R + 1) * (2 * R + 1) / 2);
        const std::int64_t work = d.width() * std::int64_t(d.height()) * kColumnWindowCost;
        forkRowBands(d.y0, d.y1, bandParts(work), 1, [&](std::int32_t y0, std::int32_t y1) {
            HM_LOG(FILTER_DEBUG, "MedianBlur kernel ColumnWindows rows ", y0, " .. ", y1);
            ColumnWindows::run(src, {d.x0, y0, d.x1, y1}, R, [&](std::int32_t x, std::int32_t y, ColumnWindows& w) {
                auto* out = reinterpret_cast<typename Out::Sample*>(dst.pixelAt(x, y));
                for (int c = 0; c < 3; ++c)
                    out[c] = outSample<Px, Out>(medianLevel(w, c, half));
            });
        });
        return;
    }
    const int n = bandRows(R, kWide);
    const std::int64_t work = bandWork(d.width() * d.height(), R, n, kWide ? 12 : 6, 256);
    forkRowBands(d.y0, d.y1, bandParts(work), n, [&](std::int32_t y0, std::int32_t y1) {
        const Rect area{d.x0, y0, d.x1, y1};
        if constexpr (kWide) {
            // Storage is built inside the forked call, so concurrent runs share no histogram and
            // write only their own rows of dst.
            WideRunStorage st(n);
            medianRows<Px, Out>(R, src, dst, area, st);
        } else {
            withRunStorage(n, 1, [&](auto& st) { medianRows<Px, Out>(R, src, dst, area, st); });
        }
    });
}

// The template's body is in this source file, so other files can link only against these three
// instances.
template void MedianBlur::median<RGB8>(std::int32_t, const Image&, const Tile&);
template void MedianBlur::median<RGB16>(std::int32_t, const Image&, const Tile&);
template void MedianBlur::median<RGB8, RGB16>(std::int32_t, const Image&, const Tile&);

} // namespace hm

#include "tincture/nodes/filter/VariableBlur.h"

#include "tincture/Knob.h"
#include "tincture/TileGrid.h"
#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/filter/SamplePlane.h"
#include "tincture/nodes/filter/ScratchBlock.h"
#include "tincture/nodes/filter/TargetClones.h"
#include "tincture/nodes/filter/prefixRow.h"
#include "tincture/nodes/filter/runInBands.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <vector>

namespace hm {

using logging::formatPointer;

namespace {

// The fewest columns a vertical chunk takes, and the bytes its rings (of prefix rows and
// of rows) may take for more: about what a core's cache holds beside what it streams.
constexpr std::size_t kColumnChunk = 32;
constexpr std::size_t kRingBytes = std::size_t(256) << 10;
// The largest pixel radius: a step's window (about the radius wide) of full-scale 16-bit
// samples then sums below 2^32, so prefix sums may wrap in 32 bits and their differences
// stay exact.
constexpr std::int32_t kLargestRadius = 131000;

// One pixel's box, from its depth: R sixteenths, the whole samples at distances up to
// `whole` weighing 16 each, the ends at distance `end` weighing `part`, the weighted sum
// divided by 2R + 16 with rounding.
struct Box {
    std::int64_t whole, part, end;
    std::uint64_t bias;
    std::uint32_t weight;
    const ExactDivisor* divide;  // null: divide plainly

    static Box of(const VariableBlurContext& c, std::int32_t r)
    {
        return {r / 16, r % 16, (r + 15) / 16, std::uint64_t(r) + 8, 2 * std::uint32_t(r) + 16,
                c.divisors.empty() ? nullptr : &c.divisors[std::size_t(r)]};
    }

    // `window`: the sum of the whole samples; `ends`: the two end samples.
    template <class S>
    S mean(std::uint64_t window, std::uint64_t ends) const noexcept
    {
        const std::uint64_t n = 16 * window + std::uint64_t(part) * ends + bias;
        return static_cast<S>(divide ? (*divide)(static_cast<std::uint32_t>(n)) : n / weight);
    }
};

// Pixels in a row of equal boxes that go through meanRun instead of one by one: below
// this the run's set-up costs more than it saves.
constexpr std::int32_t kLeastRun = 4;

// The box radius of a depth sample.
template <class Px>
std::int32_t boxOf(const VariableBlurContext& c, std::uint32_t depth) noexcept
{
    return c.radiusTable[std::min<std::uint32_t>(depth, Px::kMax)];
}

// The pixels from x on whose depth gives the same box as x's, up to `most`.
template <class Px>
std::int32_t runOf(const VariableBlurContext& c, const typename Px::Sample* depth, std::int32_t most)
{
    const std::int32_t r = boxOf<Px>(c, depth[0]);
    std::int32_t n = 1;
    while (n < most && boxOf<Px>(c, depth[n]) == r)
        ++n;
    return n;
}

// n samples that share one box, as Box::mean gives them where the numerators stay below
// ExactDivisor::kLimit (the context then has divisors): in 32 bits, so the loop runs in
// vector lanes.  `after` - `before` are the window sums, left + right the end samples.
template <class S>
HM_VECTOR_CLONES void meanRun(const std::uint32_t* __restrict after, const std::uint32_t* __restrict before,
                              const S* __restrict left, const S* __restrict right, S* __restrict o, std::size_t n,
                              std::uint32_t part, std::uint32_t bias, ExactDivisor divide)
{
    for (std::size_t i = 0; i < n; ++i)
        o[i] = static_cast<S>(divide(16 * (after[i] - before[i]) + part * (std::uint32_t(left[i]) + right[i]) + bias));
}

// The next row of prefix sums: below = above + p, n samples.
template <class S>
HM_VECTOR_CLONES void accumulateRow(const std::uint32_t* __restrict above, const S* __restrict p,
                                    std::uint32_t* __restrict below, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        below[i] = above[i] + p[i];
}

// The first sample of every pixel of the depth map over the gathered area, row after
// row: the steps read nothing else of it.
template <class S>
struct DepthPlane {
    Rect bounds;
    const S* first;

    const S* at(std::int32_t x, std::int32_t y) const noexcept
    {
        return first + std::ptrdiff_t(y - bounds.y0) * bounds.width() + (x - bounds.x0);
    }
};

// The pixels x .. x + n - 1 of one output row, each with its own box (from d, their
// depths): `after(box, k)` and `before(box, k)` point at the window sums of pixel
// x + k, `left(box, k)` and `right(box, k)` at its end samples.  Runs of equal boxes
// go through meanRun.
template <class Px, class After, class Before, class Left, class Right>
void meanRow(const VariableBlurContext& c, const typename Px::Sample* d, typename Px::Sample* o, std::int32_t n,
             const After& after, const Before& before, const Left& left, const Right& right)
{
    using S = typename Px::Sample;
    const bool exact = !c.divisors.empty();
    for (std::int32_t k = 0; k < n;) {
        const std::int32_t run = exact ? runOf<Px>(c, d + k, n - k) : 1;
        const Box box = Box::of(c, boxOf<Px>(c, d[k]));
        if (run >= kLeastRun) {
            meanRun<S>(after(box, k), before(box, k), left(box, k), right(box, k), o + 3 * std::ptrdiff_t(k),
                       3 * std::size_t(run), std::uint32_t(box.part), std::uint32_t(box.bias), *box.divide);
            k += run;
            continue;
        }
        for (const std::int32_t e = k + run; k < e; ++k) {
            const std::uint32_t* a = after(box, k);
            const std::uint32_t* b = before(box, k);
            const S* l = left(box, k);
            const S* r = right(box, k);
            for (int ch = 0; ch < 3; ++ch)
                o[3 * k + ch] = box.template mean<S>(std::uint32_t(a[ch] - b[ch]), std::uint64_t(l[ch]) + r[ch]);
        }
    }
}

template <class Px>
void horizontalStep(const VariableBlurContext& c, const SamplePlane<typename Px::Sample>& in,
                    const DepthPlane<typename Px::Sample>& depth, const SamplePlane<typename Px::Sample>& out,
                    const Rect& compute, const Rect& valid)
{
    using S = typename Px::Sample;
    const std::int32_t a = compute.x0, b = compute.x1;
    const std::int32_t lo = std::max(valid.x0, a - c.reach), hi = std::min(valid.x1, b + c.reach);
    const std::int32_t first = a - c.reach;
    const std::size_t length = std::size_t(b - a) + 2 * std::size_t(c.reach) + 1;
    runInBands(compute.y0, compute.y1, compute.width() * compute.height() * 3, [&](std::int32_t y0, std::int32_t y1) {
        // The row with its edges repeated, and its prefix sums: position first + j at 3j.
        // (prefixRow may write one sum past the last.)  Both are made before the row is
        // written, so `out` may be `in`.
        const ScratchBlock lineBlock(length * 3 * sizeof(S)),
            prefixBlock(((length + 1) * 3 + 1) * sizeof(std::uint32_t));
        S* const line = lineBlock.as<S>();
        std::uint32_t* const prefix = prefixBlock.as<std::uint32_t>();
        const std::size_t before = std::size_t(lo - first), inside = std::size_t(hi - lo);
        for (std::int32_t y = y0; y < y1; ++y) {
            const S* row = in.at(lo, y);
            prefixRow(row, prefix, first, static_cast<std::int32_t>(length), lo, hi);
            for (std::size_t j = 0; j < before; ++j)
                std::copy_n(row, 3, line + 3 * j);
            std::copy_n(row, 3 * inside, line + 3 * before);
            for (std::size_t j = before + inside; j < length; ++j)
                std::copy_n(row + 3 * (inside - 1), 3, line + 3 * j);
            // Pixel x + k sits at j = reach + k.
            const std::ptrdiff_t at = c.reach;
            meanRow<Px>(
                c, depth.at(a, y), out.at(a, y), b - a,
                [&](const Box& box, std::int32_t k) { return prefix + 3 * (at + k + box.whole + 1); },
                [&](const Box& box, std::int32_t k) { return prefix + 3 * (at + k - box.whole); },
                [&](const Box& box, std::int32_t k) { return line + 3 * (at + k - box.end); },
                [&](const Box& box, std::int32_t k) { return line + 3 * (at + k + box.end); });
        }
    });
}

// Down a chunk of columns at a time, row by row: each output row takes its windows from
// two prefix-sum rows of the chunk and its end samples from a copy of the rows, and
// keeps only the rows its boxes can reach in rings.  Rows then stream through the
// cache and the stores are whole runs of a row; a chunk's prefix sums of every row at
// once left the cache, and each row's store hit lines the neighbouring chunk had to
// fetch again.  As a row is read before any row is written over it, `out` may be `in`.
template <class Px>
void verticalStep(const VariableBlurContext& c, const SamplePlane<typename Px::Sample>& in,
                  const DepthPlane<typename Px::Sample>& depth, const SamplePlane<typename Px::Sample>& out,
                  const Rect& compute, const Rect& valid)
{
    using S = typename Px::Sample;
    const std::int32_t a = compute.y0, b = compute.y1;
    const std::int32_t lo = std::max(valid.y0, a - c.reach), hi = std::min(valid.y1, b + c.reach);
    const std::int32_t first = a - c.reach;
    // Position j is row first + j (clamped into lo .. hi - 1), prefix row j sums the
    // positions before j.  Output row y, at position i = y - first, reads prefix rows
    // i - reach .. i + reach + 1 and positions i - reach .. i + reach.
    const std::int64_t sums = 2 * std::int64_t(c.reach) + 2, lines = sums - 1;
    const std::size_t bytesPerColumn = 3 * (std::size_t(sums) * sizeof(std::uint32_t) + std::size_t(lines) * sizeof(S));
    const std::int32_t chunk = static_cast<std::int32_t>(std::max(kColumnChunk, kRingBytes / bytesPerColumn));
    runInBands(compute.x0, compute.x1, compute.width() * compute.height() * 3, [&](std::int32_t x0, std::int32_t x1) {
        const std::int32_t width = std::min(x1 - x0, chunk);
        const ScratchBlock ringBlock(bytesPerColumn * std::size_t(width));
        std::uint32_t* const prefix = ringBlock.as<std::uint32_t>();
        S* const line = reinterpret_cast<S*>(prefix + std::size_t(sums) * 3 * std::size_t(width));
        for (std::int32_t c0 = x0; c0 < x1; c0 += width) {
            const std::int32_t c1 = std::min(x1, c0 + width);
            const std::size_t n = std::size_t(c1 - c0) * 3;
            auto sumsAt = [&](std::int64_t j) { return prefix + std::size_t(j % sums) * n; };
            auto lineAt = [&](std::int64_t j) { return line + std::size_t(j % lines) * n; };
            std::fill_n(prefix, n, 0u);
            std::int64_t made = 0;  // prefix rows 0 .. made and positions before made are in
            for (std::int32_t y = a; y < b; ++y) {
                const std::int64_t i = y - first;
                for (; made < i + c.reach + 1; ++made) {
                    std::copy_n(in.at(c0, std::clamp(static_cast<std::int32_t>(first + made), lo, hi - 1)), n,
                                lineAt(made));
                    accumulateRow<S>(sumsAt(made), lineAt(made), sumsAt(made + 1), n);
                }
                // Prefix row or position i + d, d from -reach, in a ring whose slot for
                // i - reach is `top`.
                auto at = [&](auto* ring, std::int64_t size, std::int64_t top, std::int64_t d, std::int32_t k) {
                    std::int64_t slot = top + d + c.reach;
                    if (slot >= size)
                        slot -= size;
                    return ring + std::size_t(slot) * n + 3 * std::size_t(k);
                };
                const std::int64_t sumsTop = (i - c.reach) % sums, linesTop = (i - c.reach) % lines;
                meanRow<Px>(
                    c, depth.at(c0, y), out.at(c0, y), c1 - c0,
                    [&](const Box& box, std::int32_t k) { return at(prefix, sums, sumsTop, box.whole + 1, k); },
                    [&](const Box& box, std::int32_t k) { return at(prefix, sums, sumsTop, -box.whole, k); },
                    [&](const Box& box, std::int32_t k) { return at(line, lines, linesTop, -box.end, k); },
                    [&](const Box& box, std::int32_t k) { return at(line, lines, linesTop, box.end, k); });
            }
        }
    });
}

// The first sample of every pixel of `b`, row after row, from the tiles that cover it.
template <class Px>
void firstSamples(const std::vector<TilePtr>& tiles, const Rect& b, typename Px::Sample* out)
{
    using S = typename Px::Sample;
    for (const TilePtr& t : tiles) {
        HM_ASSERT(t && t->colorMode == Px::colorMode());
        const Rect r = t->bounds.intersect(b);
        for (std::int32_t y = r.y0; y < r.y1; ++y) {
            const S* in = reinterpret_cast<const S*>(t->pixelAt(r.x0, y));
            S* o = out + std::ptrdiff_t(y - b.y0) * b.width() + (r.x0 - b.x0);
            for (std::int32_t x = 0; x < r.width(); ++x)
                o[x] = in[3 * x];
        }
    }
}

Rect grown(const Rect& r, std::int32_t mx, std::int32_t my, const Rect& clip)
{
    return clip.intersect({r.x0 - mx, r.y0 - my, r.x1 + mx, r.y1 + my});
}

} // namespace

VariableBlur::VariableBlur(const VariableBlurParams& p, ConstPixelNodePtr source, ConstPixelNodePtr depth)
    : SimpleFilter<VariableBlur, 2>("VariableBlur", {std::move(source), std::move(depth)}), params(p)
{
}

void VariableBlur::print(std::ostream& os) const
{
    os << "VariableBlur(\"" << params.name << "\", radius=";
    printKnob(os, params.radius);
    printSources(os);
    os << ")";
}

std::int32_t VariableBlur::pixelRadius(const Rect& b) const
{
    const std::int64_t sq = b.width() * b.width() + b.height() * b.height();
    const std::int32_t p = saturatingTrunc(double(float(std::sqrt(double(sq)))) * numberKnobValue(params.radius));
    const std::int64_t side = std::min<std::int64_t>(std::max(b.width(), b.height()), kLargestRadius);
    return std::clamp<std::int32_t>(p, 0, static_cast<std::int32_t>(side));
}

Point VariableBlur::tileMultiplier(const Rect& b, std::int32_t p)
{
    const std::int64_t t = 256;
    auto axis = [&](std::int64_t side) {
        const std::int64_t wanted = (t + 6 * std::int64_t(p) - 1) / t;
        const std::int64_t most = std::max<std::int64_t>(1, (side + t - 1) / t);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 1, most));
    };
    return {axis(b.width()), axis(b.height())};
}

void VariableBlur::preflight(GraphRunnerContext& ctx) const
{
    const Rect& b = bounds(ctx);
    const ColorMode& cm = colorMode(ctx);
    dispatchColorMode(cm, " preflight", [&](auto px) {
        const std::int32_t p = pixelRadius(b);
        rememberContext<VariableBlurContext>(ctx, boost::make_shared<const VariableBlurContext>(p, decltype(px)::kMax));
        const ImagePtr image = ctx.imageFor(*this, b, cm, tileMultiplier(b, p));
        HM_LOG(FILTER_NOTICE, "VB img ", formatPointer(image.get()), " ", b, " tilesize ", image->tileSize());
    });
}

TileDependencyGraph VariableBlur::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    const std::int32_t m = contextOf<VariableBlurContext>(ctx)->margin;
    const PixelNode& depth = requiredSource(1);
    HM_ASSERT_F(depth.bounds(ctx) == bounds(ctx), " (the depth map of VariableBlur \"%s\" has other bounds)",
                params.name.c_str());
    TileDependencyGraph graph = NeedsAdjacentTiles::identifyAdjacentTiles(ctx, *this, requiredSource(0), {-m, -m, m, m});
    graph.merge(NeedsAdjacentTiles::identifyAdjacentTiles(ctx, *this, depth, {-m, -m, m, m}));
    if (logging::isLogged(FILTER_DEBUG)) {
        std::ostringstream edges;
        graph.formatTileDependencyGraph(edges);
        HM_LOG(FILTER_DEBUG, "Final VariableBlur Edges ", edges.str());
    }
    return graph;
}

void VariableBlur::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    const auto c = contextOf<VariableBlurContext>(ctx);
    const Rect& d = tile->bounds;
    HM_LOG(FILTER_INFO, "VariableBlur ", formatPointer(this), " \"", params.name, "\" ", d, " radius=", c->margin,
           " running");
    const Rect area{d.x0 - c->margin, d.y0 - c->margin, d.x1 + c->margin, d.y1 + c->margin};
    const PixelNode& from = requiredSource(0);
    const int fromId = from.nodeId(ctx), depthId = requiredSource(1).nodeId(ctx);
    const ImagePtr image = from.doImageFrom(ctx);
    HM_ASSERT_F(image, " (the source of VariableBlur \"%s\" has no image)", params.name.c_str());
    const ImagePtr source = sources.gatherSourceImage(ctx.pixelPool(), fromId, *image, area);
    HM_ASSERT(source && source->samples());
    // The depth map may be the source itself: its tiles then go once both are read.
    if (fromId != depthId)
        sources.releaseSourcesForNode(fromId);
    dispatchColorMode(colorMode(ctx), " run node", [&](auto px) {
        using Px = decltype(px);
        if (c->passes == 0)
            tile->copyFrom(*source);
        else
            run<Px>(*c, *source, sources.sourceTilesForNode(depthId), *tile);
    });
    sources.releaseSourcesForNode(depthId);
    HM_LOG(FILTER_INFO, "VariableBlur \"", params.name, "\" ", d, " done");
}

template <class Px>
void VariableBlur::run(const VariableBlurContext& c, const Image& source, const std::vector<TilePtr>& depthTiles,
                       const Tile& dst)
{
    using S = typename Px::Sample;
    const Rect& sBounds = source.bounds();
    const Rect& dBounds = dst.bounds;
    HM_ASSERT(dBounds.within(sBounds));
    HM_ASSERT(source.colorMode() == Px::colorMode());
    HM_ASSERT(c.passes > 0);
    if (dBounds.empty())
        return;
    // One block of the thread's scratch (fresh pages for every tile would cost more than
    // the steps): a plane over the gathered area, which the first step writes from the
    // source, every later one works on in place and the last writes the tile from; then
    // the depth map's first samples, all the steps read of it.
    const std::ptrdiff_t stride = std::ptrdiff_t(sBounds.width()) * 3 * std::ptrdiff_t(sizeof(S));
    const std::size_t planeBytes = std::size_t(stride) * std::size_t(sBounds.height());
    const ScratchBlock block(planeBytes + std::size_t(sBounds.width()) * std::size_t(sBounds.height()) * sizeof(S));
    const SamplePlane<S> plane{sBounds, block.as<std::uint8_t>(), stride};
    S* const depthSamples = reinterpret_cast<S*>(block.as<std::uint8_t>() + planeBytes);
    firstSamples<Px>(depthTiles, sBounds, depthSamples);
    const DepthPlane<S> depth{sBounds, depthSamples};
    for (std::int32_t k = 0; k < c.passes; ++k) {
        const std::int32_t later = (c.passes - 1 - k) * c.reach;
        horizontalStep<Px>(c, k == 0 ? SamplePlane<S>::of(source) : plane, depth, plane,
                           grown(dBounds, later, later + c.reach, sBounds), sBounds);
        const bool last = k + 1 == c.passes;
        verticalStep<Px>(c, plane, depth, last ? SamplePlane<S>::of(dst) : plane,
                         last ? dBounds : grown(dBounds, later, later, sBounds), sBounds);
    }
}

template void VariableBlur::run<RGB8>(const VariableBlurContext&, const Image&, const std::vector<TilePtr>&,
                                      const Tile&);
template void VariableBlur::run<RGB16>(const VariableBlurContext&, const Image&, const std::vector<TilePtr>&,
                                       const Tile&);

} // namespace hm

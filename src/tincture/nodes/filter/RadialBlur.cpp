#include "tincture/nodes/filter/RadialBlur.h"

#include "tincture/Knob.h"
#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/ExactDivisor.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/SamplePlane.h"
#include "tincture/nodes/filter/ScratchBlock.h"
#include "tincture/nodes/filter/TargetClones.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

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

namespace {

// Pixels nearer the centre than this take their arc sample by sample: their rings are
// short, so a ring's prefix sums would serve few pixels.
constexpr float kExactRadius = 128.0f;
// Rings per pixel of distance: a pixel's arc is read on the ring nearest its distance.
constexpr double kRingsPerPixel = 8.0;

// One pixel's arc: its samples are the table angles first .. first + count - 1, and once
// more angle 0 when `twiceZero` (truncation toward zero maps two steps onto it).
struct Arc {
    std::uint32_t pixel;  // offset in the tile, in pixels
    std::int32_t first;   // table index relative to angle 0
    std::int32_t count;   // samples
    std::int32_t twiceZero;
};

template <class S>
struct Samples {
    SamplePlane<const S> in;
    Rect bounds;
    double fcx, fcy;

    const S* at(double cosine, double sine, double radius) const noexcept
    {
        return in.at(bounds.clampX(saturatingTrunc(cosine * radius + 0.5 + fcx)),
                     bounds.clampY(saturatingTrunc(sine * radius + 0.5 + fcy)));
    }
};

// The pixels a ring of `radius` reads at n table angles, as Samples::at picks them.  The
// positions stay far inside the int range (the centre within 2^24 of the image, the
// radius below its size), so plain conversions serve and the loop runs in vector lanes.
template <class S>
HM_VECTOR_CLONES void ringPositions(const float* __restrict cosT, const float* __restrict sinT, std::int32_t n,
                                    double radius, const Samples<S>& src, std::int32_t* __restrict columns,
                                    std::int32_t* __restrict rows)
{
    const std::int32_t x0 = src.bounds.x0, x1 = src.bounds.x1 - 1, y0 = src.bounds.y0, y1 = src.bounds.y1 - 1;
    const double fcx = src.fcx, fcy = src.fcy;
    for (std::int32_t i = 0; i < n; ++i) {
        columns[i] = std::clamp(static_cast<std::int32_t>(double(cosT[i]) * radius + 0.5 + fcx), x0, x1);
        rows[i] = std::clamp(static_cast<std::int32_t>(double(sinT[i]) * radius + 0.5 + fcy), y0, y1);
    }
}

// The mean of the arc from `theta` - half to `theta` + half at distance `radius`, sample
// by sample as the angle steps by 0.001 radian.
template <class S>
void arcMean(const Samples<S>& src, const float* cosT, const float* sinT, double radius, float theta,
             double half, S* o)
{
    const float end = float(theta + half);
    std::uint32_t r = 0, g = 0, b = 0, count = 0;
    // At least one sample: the arc of a tiny angle is its start.
    float a = float(theta - half);
    do {
        const std::int32_t k = static_cast<std::int32_t>(double(a) * 1000.0);
        const S* p = src.at(cosT[k], sinT[k], radius);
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

// The arc of angles start .. end in closed form: the steps of 0.001 radian counted and
// their truncated indexes taken as consecutive, which the stepping float angle gives
// for all but a rare step.
Arc arcOf(std::uint32_t pixel, float start, float end)
{
    constexpr double kStep = double(0.001f);
    const double f = double(start) * 1000.0;
    const std::int32_t count = std::max(1, static_cast<std::int32_t>(std::ceil((double(end) - double(start)) / kStep)));
    const std::int32_t first = static_cast<std::int32_t>(f);
    const std::int32_t twice = f < 0 && f != std::floor(f) && f + (count - 1) > 0 ? 1 : 0;
    return {pixel, first, count - twice, twice};
}

} // namespace

// Far from the centre each pixel reads the ring nearest its distance (1 / kRingsPerPixel
// apart) instead of its own circle: the prefix sums along one ring's table angles then
// give every pixel on it its mean from two entries, whatever the arc's length.  Pixels
// are grouped by ring and by the sign of their angle, so that a group's angles stay
// contiguous also where the tile crosses the angle ±π.  The result depends on the pixel
// only, never on the tile.
template <class Px>
void RadialBlur::run(const RadialBlurContext& c, const Image& source, const Tile& dst)
{
    using S = typename Px::Sample;
    const Rect& sBounds = source.bounds();
    const Rect& dBounds = dst.bounds;
    HM_ASSERT(dBounds.within(sBounds));
    HM_LOG(FILTER_DEBUG, "RadialBlur sBounds ", sBounds, " dBounds ", dBounds, " angle ", c.angle, " cx ", c.cx,
           " cy ", c.cy);
    if (dBounds.empty())
        return;
    const Samples<S> src{SamplePlane<const S>::of(source), sBounds, double(float(c.cx)), double(float(c.cy))};
    const SamplePlane<S> out = SamplePlane<S>::of(dst);
    const float* cosT = c.cosTable.data() + RadialBlurContext::kTableZero;
    const float* sinT = c.sinTable.data() + RadialBlurContext::kTableZero;
    const double half = 0.5 * double(c.angle);
    const std::int32_t width = static_cast<std::int32_t>(dBounds.width());

    // The arcs, their groups and the arcs sorted by group, in the worker's reused scratch
    // memory: fresh vectors cost a tile their zeroing and page faults.
    const std::size_t pixels = std::size_t(dBounds.width()) * std::size_t(dBounds.height());
    ScratchBlock scratch(pixels * (2 * sizeof(Arc) + sizeof(std::int32_t)));
    Arc* const arcs = scratch.as<Arc>();
    Arc* const sorted = arcs + pixels;
    std::int32_t* const keys = reinterpret_cast<std::int32_t*>(sorted + pixels);
    std::size_t count = 0;
    std::int32_t lowRing = std::numeric_limits<std::int32_t>::max(), highRing = 0;
    for (std::int32_t y = dBounds.y0; y < dBounds.y1; ++y) {
        S* o = out.at(dBounds.x0, y);
        const float dy = float(std::int64_t(y) - c.cy);
        for (std::int32_t x = dBounds.x0; x < dBounds.x1; ++x, o += 3) {
            const float dx = float(std::int64_t(x) - c.cx);
            const float R = float(std::sqrt(float(double(dx) * dx + double(dy) * dy)));
            const float theta = float(std::atan2(dy, dx));
            if (R < kExactRadius) {
                arcMean(src, cosT, sinT, R, theta, half, o);
                continue;
            }
            const std::int32_t ring = static_cast<std::int32_t>(double(R) * kRingsPerPixel + 0.5);
            lowRing = std::min(lowRing, ring);
            highRing = std::max(highRing, ring);
            const std::uint32_t pixel =
                std::uint32_t(y - dBounds.y0) * std::uint32_t(width) + std::uint32_t(x - dBounds.x0);
            arcs[count] = arcOf(pixel, float(theta - half), float(theta + half));
            keys[count++] = 2 * ring + (theta < 0 ? 1 : 0);
        }
    }
    if (count == 0)
        return;

    // Counting sort of the arcs by group.
    const std::int32_t lowKey = 2 * lowRing;
    std::vector<std::uint32_t> starts(std::size_t(2 * (highRing - lowRing + 1)) + 1, 0);
    for (std::size_t i = 0; i < count; ++i)
        ++starts[std::size_t(keys[i] - lowKey) + 1];
    for (std::size_t g = 1; g < starts.size(); ++g)
        starts[g] += starts[g - 1];
    {
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < count; ++i)
            sorted[next[std::size_t(keys[i] - lowKey)]++] = arcs[i];
    }

    constexpr std::int32_t kLowest = -RadialBlurContext::kTableZero;
    constexpr std::int32_t kBeyond = RadialBlurContext::kTableSize - RadialBlurContext::kTableZero;
    std::vector<std::uint32_t> prefix;
    std::vector<std::int32_t> columns, rows;
    // Nearly every arc has the same number of samples: one divisor serves them in turn.
    // The sums stay below 2^31: at most 6284 samples below 2^16.
    std::uint32_t divisorOf = 1;
    ExactDivisor divide(1);
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        if (starts[g] == starts[g + 1])
            continue;
        const double radius = double(lowRing + std::int32_t(g / 2)) / kRingsPerPixel;
        std::int32_t lo = kBeyond, hi = kLowest;
        for (std::uint32_t j = starts[g]; j < starts[g + 1]; ++j) {
            const Arc& a = sorted[j];
            lo = std::min(lo, a.first);
            hi = std::max(hi, a.first + a.count);
        }
        lo = std::max(lo, kLowest);
        hi = std::min(hi, kBeyond);
        const std::size_t span = std::size_t(hi - lo);
        prefix.resize(3 * (span + 1));
        columns.resize(span);
        rows.resize(span);
        ringPositions(cosT + lo, sinT + lo, static_cast<std::int32_t>(span), radius, src, columns.data(), rows.data());
        prefix[0] = prefix[1] = prefix[2] = 0;
        for (std::size_t i = 0; i < span; ++i) {
            const S* p = src.in.at(columns[i], rows[i]);
            std::uint32_t* q = prefix.data() + 3 * i;
            q[3] = q[0] + p[0];
            q[4] = q[1] + p[1];
            q[5] = q[2] + p[2];
        }
        const S* zero = src.at(cosT[0], sinT[0], radius);
        for (std::uint32_t j = starts[g]; j < starts[g + 1]; ++j) {
            const Arc& a = sorted[j];
            const std::int32_t first = std::clamp(a.first, lo, hi), last = std::clamp(a.first + a.count, lo, hi);
            const std::uint32_t* p0 = prefix.data() + 3 * std::size_t(first - lo);
            const std::uint32_t* p1 = prefix.data() + 3 * std::size_t(last - lo);
            const std::uint32_t n = std::uint32_t(std::max(1, last - first + a.twiceZero));
            if (n != divisorOf) {
                divisorOf = n;
                divide = ExactDivisor(n);
            }
            S* o = out.at(dBounds.x0 + std::int32_t(a.pixel % std::uint32_t(width)),
                          dBounds.y0 + std::int32_t(a.pixel / std::uint32_t(width)));
            for (int ch = 0; ch < 3; ++ch)
                o[ch] = static_cast<S>(divide(p1[ch] - p0[ch] + (a.twiceZero ? zero[ch] : 0u)));
        }
    }
}

template void RadialBlur::run<RGB8>(const RadialBlurContext&, const Image&, const Tile&);
template void RadialBlur::run<RGB16>(const RadialBlurContext&, const Image&, const Tile&);

} // namespace hm

/*
 * Turns a finished histogram into three lookup tables, one per colour channel, that darken,
 * brighten and stretch the picture's levels. Preflight checks the source, stores an empty table
 * context for this run and creates an image of at most one tile. That tile depends on the
 * histogram tiles under the node's bounds, so run sees complete counts; it finds the clipping
 * points with findRange and writes the curves with stretch. The table getters then hand out
 * pointers into the same context, so they need preflight to have stored it and run to have filled
 * it.
 */
#include "tincture/nodes/filter/AutoLevels.h"

#include "tincture/nodes/filter/AutoLevelsContext.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/Histogram.h"
#include "tincture/nodes/filter/pixelFreeTile.h"
#include "tincture/numberKnobValue.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>
#include <ostream>

namespace hm {

namespace {

// pix * f truncated toward zero in extended precision; NaN gives 0, and the result
// stays within 0 .. pix + 1 so the walks below always end.
std::int64_t clippingCount(std::int64_t pix, float f)
{
    const long double v = static_cast<long double>(pix) * f;
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // lands here.
    if (!(v > 0))
        return 0;
    // Tested before the cast, because converting an infinite or too large value to int64 is
    // undefined. The result pix + 1 is a count that no running sum reaches.
    if (v > static_cast<long double>(pix))
        return pix + 1;
    return static_cast<std::int64_t>(v);
}

// The cast must name exactly the type that preflight stored: asking for the other sample type
// throws boost::bad_any_cast.
template <class Px>
boost::shared_ptr<AutoLevelsContext<Px>> autoLevelsContext(GraphRunnerContext& ctx, const PixelNode& node)
{
    return boost::any_cast<boost::shared_ptr<AutoLevelsContext<Px>>>(ctx.memento(node));
}

// Null marks an unknown type: print then leaves the type out, and preflight warns.
const char* typeLabel(std::int32_t type)
{
    switch (type) {
    case AutoLevels::COLOR:
        return "COLOR";
    case AutoLevels::CONTRAST:
        return "CONTRAST";
    case AutoLevels::TONE:
        return "TONE";
    default:
        return nullptr;
    }
}

} // namespace

AutoLevels::AutoLevels(const AutoLevelsParams& p, ConstPixelNodePtr histogram)
    : SimpleFilter<AutoLevels, 1>("AutoLevels", {std::move(histogram)}), params(p)
{
}

void AutoLevels::print(std::ostream& os) const
{
    os << "AutoLevels(\"" << params.name << "\", shadows=";
    printKnob(os, params.shadows);
    os << ", highlights=";
    printKnob(os, params.highlights);
    os << ", histogram=";
    if (sources_[0])
        sources_[0]->print(os);
    else
        os << "(null)";
    if (const char* name = typeLabel(params.mode))
        os << ", type=" << name;
    os << ")";
}

AutoLevels::Type AutoLevels::effectiveType() const noexcept
{
    return params.mode == CONTRAST || params.mode == TONE ? CONTRAST : COLOR;
}

TileDependencyGraph AutoLevels::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_NOTICE, "AutoLevels::doIdentifySourceTiles");
    TileDependencyGraph result;
    // The image comes from preflight, which must have run; without tiles there is nothing to wait
    // for.
    if (ctx.getImage(*this)->tileCount() == 0)
        return result;
    const PixelNode& source = requiredSource(0);
    result[TileId(nodeId(ctx), 0)].addSources(source.nodeId(ctx), source.tileNumsForBounds(ctx, bounds(ctx)));
    return result;
}

TilePtr AutoLevels::doTileFrom(GraphRunnerContext& ctx, TileId id) const
{
    return pixelFreeTile(ctx, *this, id);
}

std::vector<int> AutoLevels::doTileNumsForBoundsFrom(GraphRunnerContext& ctx, const Rect& r) const
{
    HM_LOG(FILTER_NOTICE, typeName(), " \"", params.name, "\" doTileNumsForBoundsFrom ", r);
    if (ctx.getImage(*this)->tileCount() == 0)
        return {};
    return {0};
}

void AutoLevels::preflight(GraphRunnerContext& ctx) const
{
    // The cast gives null both for an empty source and for one of another class, so one assertion
    // covers both.
    const auto* histogram = dynamic_cast<const Histogram*>(sources_[0].get());
    HM_ASSERT_F(histogram, " (the source of AutoLevels \"%s\" must be a histogram)", params.name.c_str());
    if (params.mode == TONE)
        HM_LOG(FILTER_WARNING, "AutoLevels \"TONE\" mode is not implemented yet, will use \"CONTRAST\"");
    else if (!typeLabel(params.mode))
        HM_LOG(FILTER_WARNING, "AutoLevels \"", params.name, "\": unknown type ", params.mode, ", will use \"COLOR\"");
    const ColorMode& cm = colorMode(ctx);
    // Any mode other than RGB8 gets 16-bit tables here; run is where a mode that is neither is
    // refused.
    if (cm.mode == ColorMode::RGB8)
        ctx.remember(*this, boost::any(boost::make_shared<AutoLevelsContext<RGB8>>()));
    else
        ctx.remember(*this, boost::any(boost::make_shared<AutoLevelsContext<RGB16>>()));
    // One tile covers the whole image.
    const Rect& b = bounds(ctx);
    // The tile size counts in steps of 256, rounded up: a 1000 x 600 image gives (1000 + 255) /
    // 256 = 4, a tile 1024 wide. The upper limit keeps 256 times the count within int32, and the
    // lower one gives an empty image a size of 1. Bounds too long for the limit would need a
    // second tile, which the assertion below refuses.
    const std::int64_t longest = std::max<std::int64_t>(b.width(), b.height());
    const std::int64_t tiles = std::min<std::int64_t>((longest + 255) / 256, std::numeric_limits<std::int32_t>::max() / 256);
    const auto m = static_cast<std::int32_t>(std::max<std::int64_t>(tiles, 1));
    const ImagePtr image = ctx.imageFor(*this, b, cm, {m, m});
    HM_ASSERT_F(image->tileCount() <= 1, " (AutoLevels \"%s\": the image is too large)", params.name.c_str());
}

void AutoLevels::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources&) const
{
    const auto* histogram = dynamic_cast<const Histogram*>(sources_[0].get());
    HM_ASSERT_F(histogram, " (the source of AutoLevels \"%s\" must be a histogram)", params.name.c_str());
    HM_LOG(FILTER_INFO, "AutoLevels run");
    const ColorMode& cm = colorMode(ctx);
    // The sample type chosen here must match the context preflight made for the same mode.
    if (cm.mode == ColorMode::RGB8)
        buildTables<RGB8>(ctx, histogram->buckets(ctx));
    else if (cm.mode == ColorMode::RGB16)
        buildTables<RGB16>(ctx, histogram->buckets(ctx));
    else
        HM_PANIC("Unhandled color mode %d", static_cast<int>(cm.mode));
    HM_LOG(FILTER_DEBUG, "AutoLevelsTask \"", params.name, "\" ", tile->bounds, " done");
}

template <class Px>
void AutoLevels::buildTables(GraphRunnerContext& ctx, const HistogramBuckets& buckets) const
{
    const boost::shared_ptr<AutoLevelsContext<Px>> c = autoLevelsContext<Px>(ctx, *this);
    const float s = knobFloat(params.shadows);
    const float h = knobFloat(params.highlights);
    constexpr std::size_t n = AutoLevelsContext<Px>::kEntries;
    // Bucket numbers are used directly as table positions, so both must have the same length.
    HM_ASSERT(buckets[0].size() == n);
    typename Px::Sample* tables = c->tables.data();
    if (effectiveType() == COLOR) {
        // Each channel gets its own range, so the three curves can differ and shift the colour
        // balance.
        for (std::size_t k = 0; k < 3; ++k) {
            const Range r = findRange({&buckets[k]}, s, h);
            HM_LOG(FILTER_INFO, "auto COLOR pix=", r.pix, " min=", r.min, " max=", r.max, " shadowMax=", r.shadowMax,
                   " highlightMin=", r.highlightMin, " shAccum=", r.shAccum, " hiAccum=", r.hiAccum);
            stretch<Px>(r, tables + k * n);
        }
        return;
    }
    // One range from the summed counts gives one curve, copied twice because the readers expect a
    // table for each channel.
    const Range r = findRange({&buckets[0], &buckets[1], &buckets[2]}, s, h);
    HM_LOG(FILTER_INFO, "auto CONTRAST pix=", r.pix, " min=", r.min, " max=", r.max, " shadowMax=", r.shadowMax,
           " highlightMin=", r.highlightMin, " shAccum=", r.shAccum, " hiAccum=", r.hiAccum);
    stretch<Px>(r, tables);
    std::copy(tables, tables + n, tables + n);
    std::copy(tables, tables + n, tables + 2 * n);
}

// Works in two walks over one running sum. For buckets 1, 2, 4, 3, 0 with s = h = 0.25, pix is 10
// and each clip is 2, so shadowMax is 2 and highlightMin is 8. The sums 1, 3 pass 2 at bucket 1,
// which is min; going on, 3, 7, 10 reach 8 at bucket 3, which is max.
AutoLevels::Range AutoLevels::findRange(const std::vector<const HistogramChannel*>& channels, float s, float h)
{
    const std::int64_t n = static_cast<std::int64_t>(channels[0]->size());
    const auto count = [&](std::int64_t i) {
        std::int64_t sum = 0;
        for (const HistogramChannel* c : channels)
            sum += (*c)[static_cast<std::size_t>(i)];
        return sum;
    };
    Range r;
    // Every channel holds the same number of samples: the first one's count, times the
    // number of channels summed.
    for (std::int64_t v : *channels[0])
        r.pix += v;
    r.pix *= static_cast<std::int64_t>(channels.size());
    r.shadowMax = clippingCount(r.pix, s);
    // The kept samples counted from the top clip, not as pix * (1 - h): rounding that
    // down would clip one sample more than pix * h allows, every sample but the
    // darkest of a tiny picture.
    r.highlightMin = r.pix - clippingCount(r.pix, h);

    std::int64_t running = 0;
    std::int64_t i = 0;
    // The walk stops short of the last bucket, so min is at most n - 1 even if nothing passes the
    // limit. A histogram without samples ends there, and max with it, which stretch turns into the
    // identity.
    for (; i < n - 1; ++i) {
        running += count(i);
        if (running > r.shadowMax)
            break;
    }
    r.min = i;
    // After a break the sum already holds bucket i, so it is taken out again; after a full walk
    // the last bucket was never added.
    r.shAccum = i < n - 1 ? running - count(i) : running;

    std::int64_t below1 = r.shAccum;  // sum of the buckets below j
    std::int64_t below2 = r.shAccum;  // ... below j - 1
    std::int64_t j = r.min;
    for (; j < n - 1; ++j) {
        // The first walk has already counted bucket min, so adding starts one bucket later.
        // Starting at min also keeps max from falling below it when the two clips overlap.
        if (j > r.min) {
            below2 = below1;
            below1 = running;
            running += count(j);
        }
        if (running >= r.highlightMin)
            break;
    }
    r.max = j;
    r.hiAccum = j >= r.min + 2 ? below2 : r.shAccum;
    return r;
}

template <class Px>
void AutoLevels::stretch(const Range& r, typename Px::Sample* table)
{
    constexpr std::int64_t n = std::int64_t(Px::kMax) + 1;
    // A channel with no spread has nothing to stretch: a flat picture keeps its levels.
    if (r.max == r.min) {
        for (std::int64_t v = 0; v < n; ++v)
            table[v] = static_cast<typename Px::Sample>(v);
        return;
    }
    // With 8-bit samples, min 50 and max 177 there are 128 levels and the scale is 256 / 128 = 2:
    // level 50 maps to 0, 51 to 2 and 177 to 254, and from 178 on the table holds 255.
    const float scale = float(n) / float(r.max - r.min + 1);
    for (std::int64_t v = 0; v < r.min; ++v)
        table[v] = 0;
    for (std::int64_t k = 0; k <= r.max - r.min; ++k) {
        const float step = float(k) * scale;
        table[r.min + k] = clampSample<Px>(saturatingTrunc(std::floor(step)));
    }
    for (std::int64_t v = r.max + 1; v < n; ++v)
        table[v] = static_cast<typename Px::Sample>(Px::kMax);
}

// The template's body is in this source file, so other files can link only against the depths
// instantiated here.
template void AutoLevels::stretch<RGB8>(const Range&, RGB8::Sample*);
template void AutoLevels::stretch<RGB16>(const Range&, RGB16::Sample*);

const std::uint8_t* AutoLevels::tables8(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_INFO, "AutoLevels tables8");
    // The pointer doesn't own the tables: it is good only while the run's context keeps them. A
    // run prepared for 16 bits makes the cast throw instead of returning wrong data.
    return autoLevelsContext<RGB8>(ctx, *this)->tables.data();
}

const std::uint16_t* AutoLevels::tables16(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_INFO, "AutoLevels tables16");
    return autoLevelsContext<RGB16>(ctx, *this)->tables.data();
}

} // namespace hm

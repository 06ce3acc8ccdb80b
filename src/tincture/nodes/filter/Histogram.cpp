/*
 * Counts sample values per channel and keeps the total in a context that lives in the runner, not
 * in the node. Preflight creates that context, each run counts one source tile into local arrays
 * and folds them in, and buckets hands the total to a consumer. Preflight must therefore come
 * first, and buckets gives whole-image counts only after every tile has run.
 */
#include "tincture/nodes/filter/Histogram.h"

#include "tincture/nodes/filter/RGB8.h"
#include "tincture/nodes/filter/pixelFreeTile.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <type_traits>
#include <ostream>

namespace hm {

namespace {

// Counts of one tile: at most 65536 pixels, so 32 bits are enough.
using TileCounts = std::array<std::vector<std::int32_t>, 3>;

// Adds to counts rather than resetting it. The three channels must share one size, at least 256
// for RGB8 and never 0, since the last index is taken as size minus one.
template <class Px>
void countTile(const Tile& t, TileCounts& counts)
{
    using Sample = typename Px::Sample;
    if constexpr (std::is_same_v<Px, RGB8>) {
        // Even and odd pixels count in separate arrays, so that runs of equal samples do
        // not wait on the previous increment of the same count.
        std::array<std::array<std::int32_t, 256>, 6> part{};
        const auto width = static_cast<std::size_t>(t.bounds.width());
        for (std::int32_t y = t.bounds.y0; y < t.bounds.y1; ++y) {
            const auto* row = reinterpret_cast<const Sample*>(t.pixelAt(t.bounds.x0, y));
            std::size_t x = 0;
            for (; x + 2 <= width; x += 2)
                for (std::size_t c = 0; c < 3; ++c) {
                    ++part[c][row[3 * x + c]];
                    ++part[3 + c][row[3 * x + 3 + c]];
                }
            // An odd width leaves one pixel over, counted with the even ones: at width 5 the pairs
            // start at 0 and 2, and pixel 4 comes here.
            for (; x < width; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    ++part[c][row[3 * x + c]];
        }
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t v = 0; v < 256; ++v)
                counts[c][v] += part[c][v] + part[3 + c][v];
        return;
    }
    // Samples above the last bucket are held to it, so 40000 counts in bucket 32768 instead of
    // writing past the vector.
    const std::size_t last = counts[0].size() - 1;
    const auto width = static_cast<std::size_t>(t.bounds.width());
    for (std::int32_t y = t.bounds.y0; y < t.bounds.y1; ++y) {
        const auto* row = reinterpret_cast<const Sample*>(t.pixelAt(t.bounds.x0, y));
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                ++counts[c][std::min<std::size_t>(row[3 * x + c], last)];
    }
}

// RGB16 samples run from 0 to 32768 inclusive, hence one bucket more than 32768.
std::size_t bucketsFor(const ColorMode& cm) { return cm.mode == ColorMode::RGB8 ? 256 : 32769; }

} // namespace

Histogram::Histogram(std::string n, ConstPixelNodePtr source)
    : SimpleFilter<Histogram, 1>("Histogram", {std::move(source)}), name(std::move(n))
{
}

void Histogram::print(std::ostream& os) const
{
    os << "Histogram(\"" << name << "\"";
    printSources(os);
    os << ")";
}

TileDependencyGraph Histogram::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    // This class doesn't derive from HasSimpleNeeds, so it requests the simple identification
    // itself; the 1 is its number of sources.
    return identifySimpleSourceTiles(ctx, *this, sources_.data(), 1);
}

TilePtr Histogram::doTileFrom(GraphRunnerContext& ctx, TileId id) const
{
    return pixelFreeTile(ctx, *this, id);
}

void Histogram::preflight(GraphRunnerContext& ctx) const
{
    const ColorMode& cm = colorMode(ctx);
    HM_LOG(FILTER_NOTICE, "Histogram::preflight ", *this, " cm=", cm.mode);
    // Another mode gets no context: run reports the mode before it would need one.
    boost::shared_ptr<HistogramContext> context;
    if (cm.mode == ColorMode::RGB8 || cm.mode == ColorMode::RGB16)
        context = boost::make_shared<HistogramContext>(bucketsFor(cm));
    // The stored type must stay exactly the shared_ptr type that context() casts to, or the
    // any_cast throws. A null pointer is stored for other modes.
    ctx.remember(*this, boost::any(context));
    simplePreflight(ctx);
}

boost::shared_ptr<HistogramContext> Histogram::context(GraphRunnerContext& ctx) const
{
    return boost::any_cast<boost::shared_ptr<HistogramContext>>(ctx.memento(*this));
}

void Histogram::run(GraphRunnerContext& ctx, const TilePtr&, TileSources& sources) const
{
    const TilePtr t = sourceTiles(ctx, sources)[0];
    HM_LOG(FILTER_INFO, "Histogram run ", t->bounds);
    HM_ASSERT(t->bounds.within(bounds(ctx)));
    const ColorMode& cm = colorMode(ctx);
    if (cm.mode != ColorMode::RGB8 && cm.mode != ColorMode::RGB16)
        HM_PANIC("Unexpected Color Mode %d", static_cast<int>(cm.mode));
    const boost::shared_ptr<HistogramContext> c = context(ctx);
    const HistogramContext::TileKey key{t->bounds.x0, t->bounds.y0};
    // This look-up only saves a recount; the insertion inside add is what decides whether a tile
    // counts.
    if (c->counted(key)) {
        HM_LOG(FILTER_INFO, "Already run ", t->bounds);
        return;
    }
    const std::size_t n = c->bucketsPerChannel();
    // Sized from the context because add reads that many entries of each channel.
    TileCounts counts{std::vector<std::int32_t>(n), std::vector<std::int32_t>(n), std::vector<std::int32_t>(n)};
    if (cm.mode == ColorMode::RGB8)
        countTile<RGB8>(*t, counts);
    else
        countTile<RGB16>(*t, counts);
    // A second run of the tile may have raced past the look-up: add refuses it then.
    if (!c->add(key, counts))
        HM_LOG(FILTER_INFO, "Already run ", t->bounds);
    HM_LOG(FILTER_DEBUG, "HistogramTask \"", name, "\" ", t->bounds, " done");
}

HistogramBuckets Histogram::buckets(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_INFO, "Histogram::buckets ", *this);
    const boost::shared_ptr<HistogramContext> c = context(ctx);
    // Catches the null context that preflight stores for modes other than RGB8 and RGB16.
    HM_ASSERT_F(c, " (Histogram \"%s\" has no counts for this colour mode)", name.c_str());
    HM_LOG(FILTER_INFO, "Histogram ", c->tileCount(), " tiles");
    // Returns a copy taken under its own lock, separate from the one for the logged tile count, so
    // the two can differ while tiles are still running.
    return c->sum();
}

} // namespace hm

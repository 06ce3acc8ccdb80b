/*
 * Resamples one source image tile by tile, with all positions taken from a ScaleContext. Preflight
 * registers the output image, builds that context from the two images' bounds and stores it, so it
 * has to come before the identification and the tile runs, which both fetch it. Both ask the same
 * sourceRectFor which source pixels a tile needs, so the tiles requested match the pixels read.
 * The tile run gets those pixels as one image, picks the sample type from the colour mode and
 * hands over to the kernel for the context's mode. Only the reducing kernel may split its work.
 */
#include "tincture/nodes/filter/Scale.h"

#include "tincture/Point.h"
#include "tincture/nodes/filter/NeedsAdjacentTiles.h"
#include "tincture/nodes/forkAndJoinAll.h"
#include "util/Assert.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/RecursiveAction.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace hm {

using logging::formatPointer;

namespace {

// Called while the constructor initialises outputRect, so a negative size throws before any Scale
// exists. A zero passes and gives an empty rectangle.
Rect outputRectOf(const ScaleParams& p)
{
    if (p.width < 0 || p.height < 0)
        throw std::invalid_argument("Scale \"" + p.name + "\" needs a size of at least 0 x 0");
    return {0, 0, p.width, p.height};
}

Point sizeOf(const Rect& r) { return {static_cast<std::int32_t>(r.width()), static_cast<std::int32_t>(r.height())}; }

// Rows of dst are copied from the source row and column at the same position.
template <class S>
void copySame(const ScaleContext& c, const Image& src, const Tile& dst)
{
    const Rect& d = dst.bounds;
    const std::size_t bytes = static_cast<std::size_t>(d.width()) * 3 * sizeof(S);
    // With both factors 1 neighbouring output columns read neighbouring source columns, so the
    // first column's position is enough and a whole row moves as one block.
    const std::int32_t sx = c.source.x0 + c.columns[d.x0 - c.destination.x0].begin;
    for (std::int32_t y = d.y0; y < d.y1; ++y) {
        const std::int32_t sy = c.source.y0 + c.rows[y - c.destination.y0].begin;
        std::memcpy(dst.pixelAt(d.x0, y), src.pixelAt(sx, sy), bytes);
    }
}

// Repeats source pixels: each output pixel takes the one at the begin of its column and row spans.
// The ends are not needed, since outside kReduce a span holds a single position.
template <class S>
void enlarge(const ScaleContext& c, const Image& src, const Tile& dst)
{
    const Rect& d = dst.bounds;
    // Shifted by destination.x0 so that the image column x indexes it directly.
    const ScaleContext::Span* columns = c.columns.data() - c.destination.x0;
    // `src` may hold only part of the source: spans count from the source's x0.
    const std::int32_t first = src.bounds().x0 - c.source.x0;
    for (std::int32_t y = d.y0; y < d.y1; ++y) {
        const std::int32_t sy = c.source.y0 + c.rows[y - c.destination.y0].begin;
        const S* in = reinterpret_cast<const S*>(src.pixelAt(src.bounds().x0, sy));
        S* out = reinterpret_cast<S*>(dst.pixelAt(d.x0, y));
        for (std::int32_t x = d.x0; x < d.x1; ++x, out += 3) {
            // For a source starting at 0 of which `src` holds columns from 256 on, first is 256,
            // and a span beginning at 300 is read 44 pixels into the row.
            const S* p = in + std::ptrdiff_t(columns[x].begin - first) * 3;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
    }
}

// Truncated mean of each box.  64-bit sums: a box may hold far more than the 131071
// 16-bit pixels that a 32-bit sum survives (a thumbnail of a large photo).
template <class S>
void reduce(const ScaleContext& c, const Image& src, const Tile& dst, std::int32_t y0, std::int32_t y1)
{
    // The tile's full width but only the rows given: bands of one tile write separate rows and
    // need no lock between them.
    const Rect d{dst.bounds.x0, y0, dst.bounds.x1, y1};
    const ScaleContext::Span* columns = c.columns.data() - c.destination.x0;
    const std::ptrdiff_t stride = src.rowStride();
    const std::int32_t first = src.bounds().x0 - c.source.x0;
    for (std::int32_t y = d.y0; y < d.y1; ++y) {
        const ScaleContext::Span rows = c.rows[y - c.destination.y0];
        HM_LOG(TILE_INFO, "downscale y: ", y, " ", rows.begin, " ", rows.end - rows.begin);
        // The top left of what `src` holds in this box's first row. The column offset is added per
        // box below, so all boxes of an output row share this pointer.
        const std::uint8_t* top = src.pixelAt(src.bounds().x0, c.source.y0 + rows.begin);
        const std::int32_t height = rows.end - rows.begin;
        S* out = reinterpret_cast<S*>(dst.pixelAt(d.x0, y));
        for (std::int32_t x = d.x0; x < d.x1; ++x, out += 3) {
            const ScaleContext::Span cols = columns[x];
            std::uint64_t r = 0, g = 0, b = 0;
            const std::uint8_t* line = top;
            // The stride counts bytes, so the line pointer stays a byte pointer and is cast to
            // samples only inside the row.
            for (std::int32_t j = 0; j < height; ++j, line += stride) {
                const S* p = reinterpret_cast<const S*>(line) + std::ptrdiff_t(cols.begin - first) * 3;
                const S* const end = p + std::ptrdiff_t(cols.end - cols.begin) * 3;
                for (; p != end; p += 3) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            // Never zero, because the context keeps every span at least one pixel long in both
            // directions. The factors are widened first, so the product is formed in 64 bits.
            const std::uint64_t count = std::uint64_t(cols.end - cols.begin) * std::uint64_t(height);
            out[0] = static_cast<S>(r / count);
            out[1] = static_cast<S>(g / count);
            out[2] = static_cast<S>(b / count);
        }
    }
}

// Rows [y0, y1) of one output tile, reduced on whichever worker takes them.
template <class S>
class ReduceBand : public util::fj::RecursiveAction {
public:
    ReduceBand(const ScaleContext& c, const Image& src, const Tile& dst, std::int32_t y0, std::int32_t y1)
        : c_(c), src_(src), dst_(dst), y0_(y0), y1_(y1)
    {
    }

protected:
    void compute() override { reduce<S>(c_, src_, dst_, y0_, y1_); }

private:
    // References only: the context, the image and the tile must outlive the band. reduceTile
    // ensures it by joining its bands before it returns.
    const ScaleContext& c_;
    const Image& src_;
    const Tile& dst_;
    const std::int32_t y0_, y1_;
};

// A preview tile reduces a whole block of the photo, and a preview has only a few
// tiles: on a pool worker the tile's rows are split into bands that idle workers can
// steal, so that the last tiles do not leave most workers waiting.
constexpr std::int64_t kBandSourcePixels = std::int64_t(1) << 18;
// Upper limit on the bands of one tile, however large its source block is.
constexpr int kMaxBands = 8;

// Reduces a whole tile, either directly or in bands of rows. The number of bands follows the
// source pixels read, not the output pixels written, because the reading is where a reduction
// spends its work.
template <class S>
void reduceTile(const ScaleContext& c, const Image& src, const Tile& dst)
{
    const Rect& d = dst.bounds;
    const Rect read = c.sourceRectFor(d);
    // No more bands than rows, so that no band is empty.
    const std::int64_t most = std::min<std::int64_t>(kMaxBands, d.height());
    // One band per full 262144 source pixels: a block of 1000 x 500 gives 1 and runs inline, 2048
    // x 1024 gives 8, and anything larger stays at 8.
    const int bands = static_cast<int>(std::clamp<std::int64_t>(read.width() * read.height() / kBandSourcePixels, 1, most));
    // Forking needs a pool worker as the current thread; without one the whole tile is reduced
    // here, with the same result.
    if (bands == 1 || !util::fj::ForkJoinWorkerThread::currentOrNull()) {
        reduce<S>(c, src, dst, d.y0, d.y1);
        return;
    }
    std::vector<boost::shared_ptr<ReduceBand<S>>> forked;
    forked.reserve(bands);
    const std::int64_t rows = d.height();
    // Each band ends where the next begins, and the last ends exactly at d.y1. For 10 rows in 4
    // bands the starts are 0, 2, 5 and 7 past d.y0. The product is 64-bit because rows is.
    auto bandStart = [&](int b) { return static_cast<std::int32_t>(d.y0 + rows * b / bands); };
    for (int b = 0; b < bands; ++b)
        forked.push_back(boost::make_shared<ReduceBand<S>>(c, src, dst, bandStart(b), bandStart(b + 1)));
    // The bands read the gathered source and write the tile: every one is joined on every
    // path, and a band cancelled instead of run fails the tile (never counted computed).
    forkAndJoinWhole(forked);
}

} // namespace

// outputRect is fixed here from the parameters alone, so the node's bounds never depend on its
// source. The colour mode, by contrast, is the source's, through SimpleFilter.
Scale::Scale(const ScaleParams& p, ConstPixelNodePtr source)
    : SimpleFilter<Scale, 1>("Scale", {std::move(source)}), params(p), outputRect(outputRectOf(p))
{
}

void Scale::print(std::ostream& os) const
{
    os << "Scale @" << formatPointer(this) << " (\"" << params.name << "\", " << params.width << "x" << params.height;
    printSources(os);
    os << ")";
}

const Rect& Scale::bounds(GraphRunnerContext&) const { return outputRect; }

void Scale::preflight(GraphRunnerContext& ctx) const
{
    // The context below takes its destination from this image's bounds, so the image is registered
    // first.
    const ImagePtr own = ctx.imageFor(*this, outputRect, colorMode(ctx), {1, 1});
    const ImagePtr source = requiredSource(0).doImageFrom(ctx);
    HM_ASSERT_F(source, " (the source of Scale \"%s\" has no image)", params.name.c_str());

    auto context = boost::make_shared<const ScaleContext>(own->bounds(), source->bounds());
    HM_LOG(FILTER_NOTICE, "ScaleContext src=", sizeOf(context->source), " dst=", sizeOf(context->destination),
           " x=", context->xFactor, " y=", context->yFactor, context->mode == ScaleContext::kReduce ? " down" : " up");
    // Without this, contextOf in the identification and in run would raise boost::bad_any_cast.
    rememberContext(ctx, context);
    HM_LOG(TILE_INFO, "Scale preflight: ", outputRect, ", src ", source->bounds(), ", multiplier ", context->xFactor,
           "x", context->yFactor, " result ", context->destination);
}

TileDependencyGraph Scale::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    const boost::shared_ptr<const ScaleContext> c = contextOf<ScaleContext>(ctx);
    // Asks for source tiles through the context's own mapping instead of the tile's rectangle,
    // since source and output coordinates differ by the two factors.
    return NeedsAdjacentTiles::identifyTilesCovering(ctx, *this, requiredSource(0),
                                                     [&c](const Rect& r) { return c->sourceRectFor(r); });
}

void Scale::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    const PixelNode& sourceNode = requiredSource(0);
    const ImagePtr source = sourceNode.doImageFrom(ctx);
    HM_ASSERT_F(source, " (the source of Scale \"%s\" has no image)", params.name.c_str());
    HM_LOG(FILTER_CRITICAL, "scale src=", sizeOf(source->bounds()), " dst=", sizeOf(outputRect));
    const boost::shared_ptr<const ScaleContext> c = contextOf<ScaleContext>(ctx);
    HM_LOG(FILTER_INFO, "ScaleTask ", formatPointer(this), " \"", params.name, "\" ", tile->bounds, " running");

    const ColorMode& cm = colorMode(ctx);
    HM_ASSERT(cm == ColorModeRGB8() || cm == ColorModeRGB16());

    // A view into the source's samples when it has them; else the tiles copied together.
    const Rect needed = c->sourceRectFor(tile->bounds);
    const ImagePtr pixels =
        sources.gatherSourceImage(ctx.pixelPool(), sourceNode.nodeId(ctx), *source, needed);
    HM_ASSERT(pixels && pixels->samples() && needed.within(pixels->bounds()));

    // px is only a tag: its type selects the kernel instance for 8-bit or 16-bit samples.
    dispatchColorMode(cm, "", [&](auto px) { run<decltype(px)>(*c, *pixels, *tile); });
    HM_LOG(FILTER_INFO, "ScaleTask ", formatPointer(this), " \"", params.name, "\" ", tile->bounds, " done");
}

template <class Px>
void Scale::run(const ScaleContext& c, const Image& source, const Tile& dst)
{
    using S = typename Px::Sample;
    // The kernels index the spans and the sample memory without checks of their own, so both
    // rectangles are verified once here.
    HM_ASSERT(dst.bounds.within(c.destination) && c.sourceRectFor(dst.bounds).within(source.bounds()));
    // The kernels cast raw bytes to Px's sample type, so source and tile must both have exactly
    // that layout.
    HM_ASSERT(dst.colorMode == Px::colorMode() && source.colorMode() == Px::colorMode());
    switch (c.mode) {
    case ScaleContext::kSame:
        copySame<S>(c, source, dst);
        break;
    case ScaleContext::kReduce:
        // The only mode that may fork; the other two do at most one pixel read per output pixel
        // and always run on the calling thread.
        reduceTile<S>(c, source, dst);
        break;
    default:
        enlarge<S>(c, source, dst);
        break;
    }
}

// The template is defined in this file while the header only declares it, so callers elsewhere
// link against these two instances.
template void Scale::run<RGB8>(const ScaleContext&, const Image&, const Tile&);
template void Scale::run<RGB16>(const ScaleContext&, const Image&, const Tile&);

} // namespace hm

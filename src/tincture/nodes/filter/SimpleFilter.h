#pragma once
// The PixelNode part that every filter shares, once for each filter class X with N
// sources (CRTP: X derives from SimpleFilter<X, N>).
//
// What a filter X supplies:
//  - a public `params` record whose first field is `name` (the id), and a constructor
//    X(params, source1, ..., sourceN), which doClone uses.  A filter whose only
//    parameter is its name may hold a `name` field instead, with X(name, sources...).
//  - print (its description; printSources writes the sources' part of it).
//  - at most one needs base: HasSimpleNeeds gets the simple identification; any other
//    filter overrides doIdentifySourceTiles (NeedsAdjacentTiles helps).
//  - preflight when it needs more than the simple one (its filter context: build it,
//    then rememberContext; read it back in the tile task with contextOf).
//  - its kernels, in one of two ways:
//      a per-pixel filter supplies a row kernel
//          template <class Px> void runRow(const State&, const Row<Px>&) const;
//      and, when it has per-run state, `template <class Px> State rowState(ctx) const`
//      (the default state is NoRowState).  The base walks the rows.
//      A filter that needs the whole tile at once supplies
//          template <class Px> void runTile(ctx, const Tile& dst, const TileArray& src) const;
//    The base's run fetches the source tiles, checks the colour mode once per tile and
//    calls the RGB8 or RGB16 instance; any other mode raises the panic
//    "<type name> can't handle the color mode %d".
//
// Threads: construction, setSource, accept and clone on the thread that builds or
// prepares the graph; preflight and doIdentifySourceTiles on the preparing thread; run,
// bounds and colorMode on any worker, many at once: a filter and its context are only
// read during a run.

#include "tincture/CloneMap.h"
#include "tincture/ColorMode.h"
#include "tincture/Image.h"
#include "tincture/NodeGraphVisitor.h"
#include "tincture/PixelNode.h"
#include "tincture/Tile.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/TileDependencyGraph.h"
#include "tincture/nodes/TileSources.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/RGB16.h"
#include "tincture/nodes/filter/RGB8.h"
#include "tincture/nodes/filter/Sources.h"
#include "tincture/nodes/filter/SourcesArray.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/any.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace hm {

// The state of a row kernel that needs none.
struct NoRowState {};

template <class X, int N>
class SimpleFilter : public PixelNode, public Sources<N>, public SourcesArray<N> {
public:
    using TileArray = std::array<const Tile*, N>;

    // One row of an output tile with the same row of each source tile (null for a source
    // without a tile), `width` pixels from image position `x0`, `y`.
    template <class Px>
    struct Row {
        using Sample = typename Px::Sample;
        Sample* dst;
        std::array<const Sample*, N> src;
        int width;
        int x0;
        int y;
    };

    ~SimpleFilter() override = default;

    // enter (the filter as X), its sources in order when enter is true, then visit.
    void accept(NodeGraphVisitor& visitor) override
    {
        X& me = static_cast<X&>(*this);
        if (!visitor.enter(me))
            return;
        for (const ConstPixelNodePtr& s : this->sources_)
            acceptSource(visitor, s);
        visitor.visit(me);
    }

    // The same with the const enter and visit; the sources take the plain accept.
    void acceptConst(NodeGraphVisitor& visitor) const override
    {
        const X& me = self();
        if (!visitor.enter(me))
            return;
        for (const ConstPixelNodePtr& s : this->sources_)
            acceptSource(visitor, s);
        visitor.visit(me);
    }

    void printDotEdges(std::ostream& os) const override
    {
        for (const ConstPixelNodePtr& s : this->sources_)
            if (s)
                os << dotId() << " -> " << s->dotId() << "\n";
    }

    std::string id() const override
    {
        if constexpr (requires(const X& x) { x.params.name; })
            return self().params.name;
        else
            return self().name;
    }

    std::string typeName() const override { return typeName_; }

    // A new X from a copy of the parameters over the clones of the sources; an empty
    // source stays empty.
    PixelNodePtr doClone(CloneMap& map) const override
    {
        std::array<ConstPixelNodePtr, N> clones;
        for (int k = 0; k < N; ++k)
            clones[k] = map.cloneOf(this->sources_[k]);
        return std::apply(
            [this](auto&... s) -> PixelNodePtr {
                if constexpr (requires(const X& x) { x.params; })
                    return boost::make_shared<X>(self().params, s...);
                else
                    return boost::make_shared<X>(self().name, s...);
            },
            clones);
    }

    // Source 1's (PixelNode::boundsOf).  A filter without source 1 fails (std::logic_error).
    const Rect& bounds(GraphRunnerContext& ctx) const override { return boundsOf(ctx, requiredSource(0)); }
    const ColorMode& colorMode(GraphRunnerContext& ctx) const override { return colorModeOf(ctx, requiredSource(0)); }

    // HasSimpleNeeds: every output tile needs the tiles of each set source under its
    // rectangle.  Any other filter overrides this (the PixelNode default gives no tiles).
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override
    {
        if constexpr (std::is_base_of_v<HasSimpleNeeds, X>)
            return identifySimpleSourceTiles(ctx, *this, this->sources_.data(), N);
        else
            return PixelNode::doIdentifySourceTiles(ctx);
    }

    // The simple preflight; filters with a context override it.
    void preflight(GraphRunnerContext& ctx) const override { simplePreflight(ctx); }

    // Source tiles, colour-mode dispatch, kernel; see the header comment.
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override
    {
        HM_LOG(FILTER_INFO, typeName_, "Task ", logging::formatPointer(this), " \"", id(), "\" ", tile->bounds,
               " running");
        const std::array<TilePtr, N> held = sourceTiles(ctx, sources);
        TileArray src{};
        for (int k = 0; k < N; ++k)
            src[k] = held[k].get();
        dispatchColorMode(colorMode(ctx), "", [&](auto px) {
            self().template runTile<decltype(px)>(ctx, *tile, src);
        });
        HM_LOG(FILTER_DEBUG, typeName_, "Task \"", id(), "\" ", tile->bounds, " done");
    }

    // The row walk for per-pixel filters; see the header comment.
    template <class Px>
    void runTile(GraphRunnerContext& ctx, const Tile& dst, const TileArray& src) const
    {
        const auto state = self().template rowState<Px>(ctx);
        using State = decltype(state);
        // A filter with its own run needs no kernel here (this one is then never called).
        if constexpr (requires(const X& x, const State& s, const Row<Px>& r) { x.template runRow<Px>(s, r); })
            forEachRow<Px>(dst, src, [&](const Row<Px>& row) { self().template runRow<Px>(state, row); });
        else
            HM_PANIC("%s has neither a row nor a tile kernel", typeName_.c_str());
    }

    template <class Px>
    NoRowState rowState(GraphRunnerContext&) const
    {
        return {};
    }

protected:
    SimpleFilter(std::string typeName, std::array<ConstPixelNodePtr, N> sources)
        : SourcesArray<N>(std::move(sources)), typeName_(std::move(typeName))
    {
    }

    const X& self() const noexcept { return static_cast<const X&>(*this); }

    // Source k (from 0), which must be set.
    const PixelNode& requiredSource(int k) const
    {
        const ConstPixelNodePtr& s = this->sources_.at(k);
        HM_ASSERT_F(s, " (source %d of %s \"%s\" is missing)", k + 1, typeName_.c_str(), id().c_str());
        return *s;
    }

    // Registers the node's image: bounds and colour mode of the node, tile multiplier 1x1.
    void simplePreflight(GraphRunnerContext& ctx) const { ctx.imageFor(*this, bounds(ctx), colorMode(ctx), {1, 1}); }

    // The ready tile of each set source (null for an empty slot).  A set source without
    // a ready tile among the task's sources fails.
    std::array<TilePtr, N> sourceTiles(GraphRunnerContext& ctx, const TileSources& sources) const
    {
        std::array<TilePtr, N> tiles;
        for (int k = 0; k < N; ++k) {
            if (!this->sources_[k])
                continue;
            tiles[k] = sources.sourceTile(this->sources_[k]->nodeId(ctx));
            HM_ASSERT_F(tiles[k], " (no tile of source %d for %s \"%s\")", k + 1, typeName_.c_str(), id().c_str());
        }
        return tiles;
    }

    // f(RGB8{}) or f(RGB16{}) by the mode; any other mode raises the panic "<type name>"
    // + stage + " can't handle the color mode %d".  stage is "" for run and " preflight"
    // for preflight.
    template <class F>
    void dispatchColorMode(const ColorMode& cm, const char* stage, F&& f) const
    {
        switch (cm.mode) {
        case ColorMode::RGB8:
            f(RGB8{});
            return;
        case ColorMode::RGB16:
            f(RGB16{});
            return;
        default:
            HM_PANIC("%s%s can't handle the color mode %d", typeName_.c_str(), stage, static_cast<int>(cm.mode));
        }
    }

    // Checks that dst lies within every source tile, then calls kernel(Row) for each row
    // of dst, top to bottom.
    template <class Px, class Kernel>
    static void forEachRow(const Tile& dst, const TileArray& src, Kernel&& kernel)
    {
        using Sample = typename Px::Sample;
        for (const Tile* s : src)
            if (s)
                checkWithin(dst, *s);
        Row<Px> row{nullptr, {}, static_cast<int>(dst.bounds.width()), dst.bounds.x0, 0};
        for (int y = dst.bounds.y0; y < dst.bounds.y1; ++y) {
            row.y = y;
            row.dst = reinterpret_cast<Sample*>(dst.pixelAt(dst.bounds.x0, y));
            for (int k = 0; k < N; ++k)
                row.src[k] = src[k] ? reinterpret_cast<const Sample*>(src[k]->pixelAt(dst.bounds.x0, y)) : nullptr;
            kernel(row);
        }
    }

    static void checkWithin(const Tile& dst, const Tile& src) { HM_ASSERT(dst.bounds.within(src.bounds)); }

    // The filter context: stored once by preflight, read by every tile task.  A missing
    // context, or one of another type, raises boost::bad_any_cast.
    template <class C>
    void rememberContext(GraphRunnerContext& ctx, boost::shared_ptr<const C> context) const
    {
        ctx.remember(*this, boost::any(std::move(context)));
    }
    template <class C>
    boost::shared_ptr<const C> contextOf(GraphRunnerContext& ctx) const
    {
        return boost::any_cast<boost::shared_ptr<const C>>(ctx.memento(*this));
    }

    // The sources' part of a description: ", src=" and the source (one source), or
    // ", src1=", ", src2=" ... ; an empty source is written "(null)".
    void printSources(std::ostream& os) const
    {
        for (int k = 0; k < N; ++k) {
            if constexpr (N == 1)
                os << ", src=";
            else
                os << ", src" << k + 1 << "=";
            if (this->sources_[k])
                this->sources_[k]->print(os);
            else
                os << "(null)";
        }
    }

private:
    std::string typeName_;
};

} // namespace hm

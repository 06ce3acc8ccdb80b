/*
 * Passes a source's pixels through unchanged. The run fetches the source tile, picks the copyTile
 * overload for the colour mode, and that overload checks coverage before it copies.
 */
#include "tincture/nodes/filter/Copy.h"

#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <ostream>

namespace hm {

using logging::formatPointer;

namespace {

// The null test comes first because the bounds test dereferences src. The source tile may be
// larger than dst but must contain all of it.
void checkCovered(const Tile& dst, const Tile* src)
{
    HM_ASSERT(src);
    if (!dst.bounds.within(src->bounds))
        util::throwAssert("dst.bounds.within(src.bounds)", __FILE__, __LINE__);
}
} // namespace

// The unnamed tag only selects the overload. Although dst is taken as const, its pixels are
// written.
void Copy::copyTile(const Tile& dst, const Tile* src, RGB8)
{
    checkCovered(dst, src);
    const_cast<Tile&>(dst).copyRGB8From(*src);
}

void Copy::copyTile(const Tile& dst, const Tile* src, RGB16)
{
    checkCovered(dst, src);
    const_cast<Tile&>(dst).copyRGB16From(*src);
}

Copy::Copy(std::string n, ConstPixelNodePtr source)
    : SimpleFilter<Copy, 1>("Copy", {std::move(source)}), name(std::move(n))
{
}

void Copy::print(std::ostream& os) const
{
    os << "Copy(\"" << name << "\"";
    printSources(os);
    os << ")";
}

void Copy::run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const
{
    // The local hides the method of the same name even in its own initialiser, hence the explicit
    // this.
    const ConstPixelNodePtr& source = this->source(0);
    HM_FATAL_ASSERT(source);
    // Holding the pointer here keeps the tile alive while copyTile works on the raw one.
    const TilePtr src = sources.sourceTile(source->nodeId(ctx));
    HM_LOG(FILTER_INFO, "Copy ", formatPointer(this), " \"", name, "\" ", tile->bounds);
    switch (colorMode(ctx).mode) {
    case ColorMode::RGB8:
        copyTile(*tile, src.get(), RGB8{});
        break;
    case ColorMode::RGB16:
        copyTile(*tile, src.get(), RGB16{});
        break;
    default:
        // Other modes pass no pixels: the output stays as allocated.
        break;
    }
    HM_LOG(FILTER_INFO, "Copy ", formatPointer(this), " \"", name, "\" ", tile->bounds, " done");
}

PixelNodePtr makeNoopCopy(ConstPixelNodePtr source) { return boost::make_shared<Copy>("noop", std::move(source)); }

} // namespace hm

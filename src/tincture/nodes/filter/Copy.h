#pragma once
// Passes its one source through unchanged.  The recipe blueprint puts a Copy named
// "noop" over its input when a recipe has no stylets.  RGB8 and RGB16 tiles are
// copied; a tile of any other mode is left as allocated.  A source tile that does not
// cover the output tile fails the tile (std::logic_error).
//
// Threads: run on many workers at once, each reading its source tile and writing only
// its own output tile.

#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <iosfwd>
#include <string>

namespace hm {

class Copy : public SimpleFilter<Copy, 1>, public HasSimpleNeeds {
public:
    Copy(std::string name, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // The kernel the filter base dispatches to (run does the same, by mode).
    template <class Px>
    void runTile(GraphRunnerContext&, const Tile& dst, const TileArray& src) const
    {
        copyTile(dst, src[0], Px{});
    }

    const std::string name;

private:
    static void copyTile(const Tile& dst, const Tile* src, RGB8);
    static void copyTile(const Tile& dst, const Tile* src, RGB16);
};

// A Copy named "noop" over `source`.
PixelNodePtr makeNoopCopy(ConstPixelNodePtr source);

} // namespace hm

#pragma once
// Counts the sample values of its one source per channel, tile by tile, and produces no
// pixels.  A consumer that needs whole-image statistics (AutoLevels) depends on every
// tile of this node and then asks for the sum with buckets().  Each output tile needs
// the source tiles under its own rectangle; its output tile holds no pixel memory.
//
// RGB8 counts 256 buckets a channel, RGB16 32769 (a sample above 32768, which the engine
// never makes, counts in the last one).  A tile counted twice in a run is counted once.
// Any other colour mode fails the tile with "Unexpected Color Mode %d".
//
// Threads: preflight and identification on the preparing thread; run on many workers at
// once, each counting its tile unlocked and folding it into the run's sum under the
// context's mutex; buckets on any worker (the consumer's), under the same mutex.

#include "tincture/nodes/filter/HistogramBuckets.h"
#include "tincture/nodes/filter/HistogramContext.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <boost/shared_ptr.hpp>

#include <iosfwd>
#include <string>

namespace hm {

class Histogram : public SimpleFilter<Histogram, 1> {
public:
    Histogram(std::string name, ConstPixelNodePtr source);

    // "Histogram(\"" id "\", src=" source ")"
    void print(std::ostream& os) const override;
    std::string dotShape() const override { return "box3d"; }
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    TilePtr doTileFrom(GraphRunnerContext& ctx, TileId id) const override;
    bool holdsPixels() const override { return false; }
    void preflight(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // The sum of every tile counted so far in this run: 3 channels of 256 or 32769
    // counts, zeros before any tile.  Called by consumers once the node's tiles are done.
    HistogramBuckets buckets(GraphRunnerContext& ctx) const;

    const std::string name;

private:
    boost::shared_ptr<HistogramContext> context(GraphRunnerContext& ctx) const;
};

} // namespace hm

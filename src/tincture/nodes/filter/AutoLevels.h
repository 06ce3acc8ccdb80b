#pragma once
// Automatic levels from a whole-image histogram: per channel (COLOR) or for the three
// channels together (CONTRAST; TONE is not implemented and works as CONTRAST), the
// darkest and brightest buckets that survive clipping the `shadows` and `highlights`
// fractions of the counted samples (each a whole number of samples, rounded down: a
// picture of fewer samples than one over the fraction clips none); a table then
// stretches that range over the full sample range (a range of one level is left as it
// is).  It produces no pixels: it is a LutProvider, and a Lut filter with this node as
// its second source applies the tables.
//
// Its one source must be a Histogram (else preflight fails).  The node has a single
// tile, which waits for every tile of the histogram and fills the tables; any bounds
// asked of the node give that tile.  A type other than 0, 1 and 2 works as COLOR, with
// a warning.  Knobs come from files: NaN or out-of-range fractions only move the
// clipping points within the table.  Run fails for a colour mode other than RGB8 or
// RGB16 with "Unhandled color mode %d".
//
// Threads: preflight and identification on the preparing thread; the one tile on one
// worker; tables8 and tables16 on any worker after that tile is done.

#include "tincture/nodes/filter/AutoLevelsParams.h"
#include "tincture/nodes/filter/HistogramBuckets.h"
#include "tincture/nodes/filter/LutProvider.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace hm {

class AutoLevels : public SimpleFilter<AutoLevels, 1>, public LutProvider {
public:
    enum Type : std::int32_t { COLOR = 0, CONTRAST = 1, TONE = 2 };

    // The clipping points found in one channel (or the three together), with the
    // counts the log reports.
    struct Range {
        std::int64_t pix = 0;
        std::int64_t shadowMax = 0;
        std::int64_t highlightMin = 0;
        std::int64_t min = 0;
        std::int64_t max = 0;
        std::int64_t shAccum = 0;
        std::int64_t hiAccum = 0;
    };

    AutoLevels(const AutoLevelsParams& params, ConstPixelNodePtr histogram);

    // "AutoLevels(\"" id "\", shadows=" knob ", highlights=" knob ", histogram=" source
    // ", type=COLOR" (CONTRAST, TONE; nothing for another type) ")"
    void print(std::ostream& os) const override;
    std::string dotShape() const override { return "parallelogram"; }
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    TilePtr doTileFrom(GraphRunnerContext& ctx, TileId id) const override;
    bool holdsPixels() const override { return false; }
    std::vector<int> doTileNumsForBoundsFrom(GraphRunnerContext& ctx, const Rect& r) const override;
    void preflight(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    const std::uint8_t* tables8(GraphRunnerContext& ctx) const override;
    const std::uint16_t* tables16(GraphRunnerContext& ctx) const override;

    // The clipping points of `channels` (one channel, or three summed bucket by bucket)
    // for the fractions s and h.
    static Range findRange(const std::vector<const HistogramChannel*>& channels, float s, float h);
    // Fills a table of Px::kMax + 1 entries: 0 up to min, min .. max stretched over
    // 0 .. full scale, full scale above max; when min is max (a flat channel, or one
    // level left after clipping) every level maps to itself.
    template <class Px>
    static void stretch(const Range& r, typename Px::Sample* table);

    const AutoLevelsParams params;

private:
    // The type the tables are built for: CONTRAST for TONE, COLOR for an unknown one.
    Type effectiveType() const noexcept;
    template <class Px>
    void buildTables(GraphRunnerContext& ctx, const HistogramBuckets& buckets) const;
};

} // namespace hm

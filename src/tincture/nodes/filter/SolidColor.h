#pragma once
// A uniform colour over the bounds and colour mode of its one source.  The colour knobs
// are 8-bit levels, carried to the 16-bit scale for RGB16 and clamped to the sample
// range.  Every output tile needs no source tile, so the tiles are computed without
// waiting for the source's.  Any colour mode but RGB8 and RGB16 fails the tile with
// "SolidColor can't handle the color mode %d".  The record's outputMode is not read.
//
// Threads: run on many workers at once, each reading the knobs and writing only its
// own output tile.

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/SolidColorParams.h"

#include <array>
#include <iosfwd>

namespace hm {

class SolidColor : public SimpleFilter<SolidColor, 1> {
public:
    SolidColor(const SolidColorParams& params, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    // Fetches no source tile.
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // The colour, once per tile.
    template <class Px>
    std::array<typename Px::Sample, 3> rowState(GraphRunnerContext&) const
    {
        return {sample<Px>(params.red), sample<Px>(params.green), sample<Px>(params.blue)};
    }

    template <class Px>
    void runRow(const std::array<typename Px::Sample, 3>& color, const Row<Px>& row) const
    {
        // Values in locals: a store through row.dst could otherwise change them.
        const typename Px::Sample r = color[0], g = color[1], b = color[2];
        typename Px::Sample* dst = row.dst;
        for (int i = 0; i < row.width * 3; i += 3) {
            dst[i] = r;
            dst[i + 1] = g;
            dst[i + 2] = b;
        }
    }

    const SolidColorParams params;

private:
    template <class Px>
    static typename Px::Sample sample(const Knob& level)
    {
        return clampSample<Px>(levelForSample<Px>(numberKnobValueInt(level)));
    }
};

} // namespace hm

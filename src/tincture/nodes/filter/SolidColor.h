#pragma once
// A uniform colour over the bounds and colour mode of its one source.  The colour knobs
// are 8-bit levels, carried to the 16-bit scale for RGB16 and clamped to the sample
// range.  Each output tile waits for the source tile under it, though it reads none: a
// tile with no sources would be ready when the run starts, and every solid colour of a
// recipe would be held from then until its look is reached.  Any colour mode but RGB8
// and RGB16 fails the tile with "SolidColor can't handle the color mode %d".  The
// record's outputMode is not read.
//
// Threads: run on many workers at once, each reading the knobs and writing only its
// own output tile.

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/SolidColorParams.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <iosfwd>

namespace hm {

class SolidColor : public SimpleFilter<SolidColor, 1>, public HasSimpleNeeds {
public:
    SolidColor(const SolidColorParams& params, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;
    // Reads no source tile.
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // The colour repeated over a block of pixels, once per tile.
    template <class Px>
    struct Block {
        static constexpr int kPixels = 64;
        std::array<typename Px::Sample, 3 * kPixels> samples;
    };

    template <class Px>
    Block<Px> rowState(GraphRunnerContext&) const
    {
        const typename Px::Sample color[3] = {sample<Px>(params.red), sample<Px>(params.green), sample<Px>(params.blue)};
        Block<Px> b;
        for (std::size_t i = 0; i < b.samples.size(); ++i)
            b.samples[i] = color[i % 3];
        return b;
    }

    // Whole blocks copied: wide stores without a 3-sample period to follow.
    template <class Px>
    void runRow(const Block<Px>& block, const Row<Px>& row) const
    {
        constexpr int n = Block<Px>::kPixels;
        typename Px::Sample* dst = row.dst;
        int x = 0;
        for (; x + n <= row.width; x += n)
            std::memcpy(dst + 3 * x, block.samples.data(), sizeof block.samples);
        std::memcpy(dst + 3 * x, block.samples.data(), 3 * sizeof(typename Px::Sample) * (row.width - x));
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

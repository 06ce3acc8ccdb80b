#pragma once
// A grey mask of the pixels near a reference colour, by their CIE 1976 distance in
// L*a*b* (D65): full below the threshold t, falling linearly to nothing over the
// fuzziness f above it, zero beyond; the same value in all three output samples.  The
// reference is the sRGB colour red, green, blue (colour type 0, sample values of the
// output mode, clamped to its range) or the triple l, a, b (colour type 1).
//
// The output has the record's outputMode; the source is read in its own mode (a 16-bit
// source under an 8-bit output is read as 16-bit).  An output or source mode other than
// RGB8 and RGB16 fails preflight with "ColorRange preflight can't handle the color mode
// %d", and should one reach run, with "ColorRange can't handle the color mode %d".  The
// knobs are read once, in preflight.
//
// Threads: preflight builds the context once; run on many workers at once, each reading
// the context and its source tile and writing only its own output tile.

#include "tincture/nodes/filter/ColorRangeParams.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/Lab.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/nodes/filter/SrgbToLinearTable.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>

namespace hm {

class ColorRange : public SimpleFilter<ColorRange, 1>, public HasSimpleNeeds {
public:
    // What every tile task reads: the decoding table of the source's depth, the
    // reference colour, the threshold and the fuzziness.
    template <class SrcPx>
    struct Context {
        SrgbToLinearTable<SrcPx> table;
        Lab reference;
        std::int32_t threshold = 0;
        std::int32_t fuzziness = 0;
    };

    ColorRange(const ColorRangeParams& params, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;
    const ColorMode& colorMode(GraphRunnerContext& ctx) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    // The output pixel tag is Px; the source is read in its own mode.
    template <class Px>
    void runTile(GraphRunnerContext& ctx, const Tile& dst, const TileArray& src) const
    {
        const Tile& s = *src[0];
        HM_ASSERT(dst.bounds.within(s.bounds));
        dispatchColorMode(requiredSource(0).colorMode(ctx), "", [&](auto srcPx) {
            using SrcPx = decltype(srcPx);
            const boost::shared_ptr<const Context<SrcPx>> c = contextOf<Context<SrcPx>>(ctx);
            const int width = static_cast<int>(dst.bounds.width());
            for (int y = dst.bounds.y0; y < dst.bounds.y1; ++y)
                maskRow<Px, SrcPx>(*c, reinterpret_cast<const typename SrcPx::Sample*>(s.pixelAt(dst.bounds.x0, y)),
                                   reinterpret_cast<typename Px::Sample*>(dst.pixelAt(dst.bounds.x0, y)), width);
        });
    }

    const ColorRangeParams params;

private:
    // One row, in vector lanes (ColorRange.cpp instantiates the four pairs of depths).
    template <class Px, class SrcPx>
    static void maskRow(const Context<SrcPx>& c, const typename SrcPx::Sample* in, typename Px::Sample* out,
                        int width) noexcept;
};

} // namespace hm

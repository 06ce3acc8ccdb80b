#pragma once
// Tone curves: four point curves on the 0 .. 255 scale (master "rgb", red, green,
// blue), each laid through its points as a natural cubic spline that holds its end
// values outside them, sampled once per sample value into a table (rounded, clamped to
// the sample range).  Each channel's table is followed by the master's and blended with
// the identity by the amount knob; every sample then goes through its channel's table.
// For RGB16 the points are carried to the 16-bit scale (x and y times 32768 / 255).
//
// Failures end the preflight: a curve without points "!points.empty()", a curve of one
// point "Spline needs at least two knots" (also for points that are not finite), a
// curve knob that is not a point list KnobCastFailed.
//
// Threads: as LUTFilter.

#include "tincture/nodes/filter/CurvesParams.h"
#include "tincture/nodes/filter/LUTContext.h"
#include "tincture/nodes/filter/LUTFilter.h"

#include <cstddef>
#include <iosfwd>

namespace hm {

class Curves : public LUTFilter<Curves> {
public:
    Curves(const CurvesParams& params, ConstPixelNodePtr source);

    // "Curves(\"<id>\", amount=<knob>, rgb=<knob>, r=<knob>, g=<knob>, b=<knob>, src=...)".
    void print(std::ostream& os) const override;

    // The table of one curve knob.
    template <class Px>
    static typename LUTContext<Px>::Table buildTable(const Knob& curve);

    template <class Px>
    void buildTables(LUTContext<Px>& c) const
    {
        const Knob* curves[] = {&params.rgb, &params.red, &params.green, &params.blue};
        for (std::size_t k = 0; k < 4; ++k)
            c.tables[k] = buildTable<Px>(*curves[k]);
    }

    const CurvesParams params;
};

} // namespace hm

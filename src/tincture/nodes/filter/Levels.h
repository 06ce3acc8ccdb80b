#pragma once
// Input and output levels with a midtone power, per channel definition (mode 0 master
// "rgb", 1 red, 2 green, 3 blue; a later definition of a mode replaces an earlier one,
// other modes are skipped).  Every table starts as the identity.  A definition's table
// holds outputdark below inputdark, outputlight above inputlight, and between them the
// ramp (h / range)^(1 / midtone) of the output span, in single precision, rounded half
// away from zero.  Each channel's table is then followed by the master's and blended
// with the identity by the amount knob.  Levels are 8-bit levels (0 .. 255), carried to
// the 16-bit scale with level8To16 for RGB16.
//
// Knob values come from files: input levels outside the sample range are clamped into
// it before the table is built (so nothing is written outside it and the ramp is at
// most one table long), and an empty input range (inputdark == inputlight) gives its
// one entry outputlight.  Inputdark above inputlight gives no ramp.
//
// Threads: as LUTFilter.

#include "tincture/nodes/filter/LUTContext.h"
#include "tincture/nodes/filter/LUTFilter.h"
#include "tincture/nodes/filter/LevelsParams.h"

#include <iosfwd>

namespace hm {

class Levels : public LUTFilter<Levels> {
public:
    Levels(const LevelsParams& params, ConstPixelNodePtr source);

    // "Levels(\"<id>\", amount=<knob>" then ", <mode>:<inputdark>,<inputlight>/
    // <outputdark>,<outputlight>/<midtone>" for each definition, those of mode 0 first,
    // then 1, 2, 3, then ", src=..." and ")".
    void print(std::ostream& os) const override;

    // Logs the start and the end around LUTFilter's preflight.
    void preflight(GraphRunnerContext& ctx) const override;

    // Rebuilds table t from one channel definition.
    template <class Px>
    static void buildTable(const LevelsChannelDef& def, typename LUTContext<Px>::Table& t);

    template <class Px>
    void buildTables(LUTContext<Px>& c) const
    {
        c.tables.fill(LUTContext<Px>::identity());
        for (const LevelsChannelDef& def : params.channels)
            if (def.mode >= 0 && def.mode < 4)
                buildTable<Px>(def, c.tables[static_cast<std::size_t>(def.mode)]);
    }

    const LevelsParams params;
};

} // namespace hm

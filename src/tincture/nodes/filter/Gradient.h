#pragma once
// A radial colour gradient over the whole extent of its source: each pixel takes the
// colour of a gradient definition at its distance from the centre, measured in table
// intervals (xScale, yScale pixels each along x and y), linearly between the two
// nearest table entries; at layout.length intervals or more it takes the last entry,
// the gradient's end colour.  GradientLayout gives the geometry and its rules for knob
// values from files.  The source's pixels are not read, but each output tile waits for
// the source tile under it (HasSimpleNeeds).
//
// Only RADIAL is drawn: any other type fails preflight with "ASSERT ...
// params.gradientType == RADIAL TODO: implement gradient types besides RADIAL".  Colour
// modes other than RGB8 and RGB16 fail preflight with "Gradient preflight can't handle
// the color mode %d".
//
// Threads: as SimpleFilter.  Preflight only reads the record's gradient definition, so
// clones of one filter may be preflighted by several runs at once.

#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/GradientContext.h"
#include "tincture/nodes/filter/GradientParams.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace hm {

class Gradient : public SimpleFilter<Gradient, 1>, public HasSimpleNeeds {
public:
    Gradient(const GradientParams& params, ConstPixelNodePtr source);

    // "Gradient(\"<id>\", gradientType=<name>, autoAngle=<name>, centerx=<knob>,
    // centery=, angle=, scale=, aspectfit=, gradientdef=<definition>, src=...)".
    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    // The colour table of a layout: entry i is the definition at layout.position(i),
    // truncated (RGB16: the level times GradientDef::kTo16Bits, truncated), clamped.
    template <class Px>
    static std::vector<Pixel<Px>> colorTable(const GradientDef& def, const GradientLayout& layout);

    template <class Px>
    boost::shared_ptr<const GradientContext<Px>> rowState(GraphRunnerContext& ctx) const
    {
        return contextOf<GradientContext<Px>>(ctx);
    }

    // The pixels of a row: their distances in lanes, then their colours from the table.
    template <class Px>
    void runRow(const boost::shared_ptr<const GradientContext<Px>>& c, const Row<Px>& row) const;

    const GradientParams params;
};

} // namespace hm

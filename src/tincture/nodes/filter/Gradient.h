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

#include <cmath>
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

    template <class Px>
    void runRow(const boost::shared_ptr<const GradientContext<Px>>& c, const Row<Px>& row) const
    {
        const GradientLayout& g = c->layout;
        const Pixel<Px>* table = c->table.data();
        const float dy = float(std::int64_t(row.y) - g.centre.y) / g.yScale;
        const float dy2 = dy * dy;
        for (int i = 0; i < row.width; ++i) {
            const float dx = float(std::int64_t(row.x0) + i - g.centre.x) / g.xScale;
            const float r = std::sqrt(dx * dx + dy2);
            const std::int32_t idx = saturatingTrunc(r);
            typename Px::Sample* out = row.dst + 3 * i;
            if (idx >= g.length) {
                for (int k = 0; k < 3; ++k)
                    out[k] = table[g.length][k];
                continue;
            }
            const float frac = r - float(idx);
            const Pixel<Px>& e0 = table[idx];
            const Pixel<Px>& e1 = table[idx + 1];
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<typename Px::Sample>(
                    e0[k] + saturatingTrunc(float(std::int32_t(e1[k]) - std::int32_t(e0[k])) * frac));
        }
    }

    const GradientParams params;
};

} // namespace hm

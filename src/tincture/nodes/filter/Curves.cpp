/*
 * Turns each curve knob into a lookup table and prints the node with its knobs. buildTable scales
 * a private copy of the points to the sample range, lays a spline through them and samples it at
 * every table index.
 */
#include "tincture/nodes/filter/Curves.h"

#include "tincture/PointListVal.h"
#include "util/Assert.h"
#include "util/Spline.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <cstdio>
#include <ostream>
#include <utility>
#include <vector>

namespace hm {

Curves::Curves(const CurvesParams& p, ConstPixelNodePtr source) : LUTFilter<Curves>("Curves", std::move(source)), params(p)
{
}

void Curves::print(std::ostream& os) const
{
    os << "Curves(\"" << params.name << "\"";
    const std::pair<const char*, const Knob*> knobs[] = {
        {", amount=", &params.amount}, {", rgb=", &params.rgb}, {", r=", &params.red},
        {", g=", &params.green},       {", b=", &params.blue},
    };
    for (const auto& [label, knob] : knobs) {
        os << label;
        printKnob(os, *knob);
    }
    printSources(os);
    os << ")";
}

template <class Px>
typename LUTContext<Px>::Table Curves::buildTable(const Knob& curve)
{
    std::vector<PointListVal::Point> points = knob_cast<PointListVal>(curve)->points;
    HM_ASSERT(!points.empty());
    for (PointListVal::Point& p : points) {
        const PointListVal::Point given = p;
        // Both coordinates are scaled, since table indices and table entries are both sample
        // values. For RGB16, 128 becomes 128 * 32768 / 255, about 16448.25; for RGB8 the scale is
        // unchanged.
        p = {p.first * Px::kMax / 255, p.second * Px::kMax / 255};
        if (logging::isLogged(FILTER_INFO)) {
            char text[128];
            std::snprintf(text, sizeof text, "(%0.3f,%0.3f) -> (%0.3f,%0.3f)", given.first, given.second, p.first,
                          p.second);
            HM_LOG(FILTER_INFO, "Curves points ", text);
        }
    }
    util::Spline spline(std::move(points));
    typename LUTContext<Px>::Table t;
    // Adding 0.5 before truncation rounds to the nearest level. The spline may overshoot between
    // points, so 262.3 becomes 262 and is then clamped to 255 for RGB8.
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = clampSample<Px>(saturatingTrunc(spline.evaluate(double(i)) + 0.5));
    return t;
}

// The header's buildTables calls this template, whose body is here, so each pixel type in use
// needs its instantiation.
template LUTContext<RGB8>::Table Curves::buildTable<RGB8>(const Knob&);
template LUTContext<RGB16>::Table Curves::buildTable<RGB16>(const Knob&);

} // namespace hm

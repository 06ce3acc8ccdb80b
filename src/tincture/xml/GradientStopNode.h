#pragma once
// <gradientstop> inside <gradientdef>: one colour stop, a knot for each of the red,
// green and blue curves.  Children, all plain numbers (a "source" is ignored): pos
// (the position 0 .. 4096, 0 by default), midpoint (of the segment ending here, 0 .. 1,
// 0.5), and the levels red, green, blue (0 .. 255, 0 each) or rgb, which, when present,
// gives all three.

#include "tincture/nodes/filter/CurveKnot.h"
#include "tincture/xml/DefinitionElement.h"

#include <array>
#include <string>

namespace hm {

class GradientStopNode : public DefinitionElement<GradientStopNode, std::array<CurveKnot, 3>> {
public:
    static constexpr const char* kElementName = "gradientstop";

    GradientStopNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, std::array<CurveKnot, 3>& knots, const std::string& where) const;
};

} // namespace hm

/*
 * Reads four optional curves as text children and, on each build, replaces their knobs in the
 * params copy with point lists.
 */
#include "tincture/xml/CurvesNode.h"

#include "tincture/PointListVal.h"
#include "tincture/xml/StrNode.h"
#include "tincture/xml/curvePoints.h"

#include <stdexcept>

namespace hm {

namespace {

constexpr KnobField<CurvesParams> kCurves[] = {&CurvesParams::rgb, &CurvesParams::red, &CurvesParams::green,
                                               &CurvesParams::blue};

} // namespace

void CurvesNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    // The keys come from the default knobs' names, the same names resolveSettings looks up.
    const CurvesParams defaults;
    for (const KnobField<CurvesParams> curve : kCurves)
        t[(defaults.*curve).name] = util::xml::makeNode<StrNode>;
}

void CurvesNode::resolveSettings(const NodeGraphBuilder& ngb, CurvesParams& p) const
{
    for (const KnobField<CurvesParams> curve : kCurves) {
        Knob& knob = p.*curve;
        std::vector<PointListVal::Point> points{{0, 0}, {255, 255}};
        // An absent child keeps the identity, while a present one must yield at least one point.
        if (firstNamed(knob.name) != nullptr) {
            const std::string where = describe(ngb) + " " + knob.name;
            points = curvePoints(StrNode::textOf(*this, knob.name), where);
            if (points.empty())
                throw std::runtime_error(where + ": curve has no points");
        }
        // The curves are not in kKnobs, so bindKnobs leaves them to this loop.
        knob = Knob(knob.name, "", PointListVal(std::move(points)));
    }
}

} // namespace hm

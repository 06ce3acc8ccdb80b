/*
 * Turns a gradient definition's stops into colour curves: the stops arrive as triples of knots,
 * and the loop gives knot c of each triple to curve c before storing the finished curve in the
 * definition.
 */
#include "tincture/xml/GradientDefNode.h"

#include "tincture/xml/GradientStopNode.h"
#include "tincture/xml/NumNode.h"

namespace hm {

void GradientDefNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    t["smoothness"] = util::xml::makeNode<NumNode>;
    t["reverse"] = util::xml::makeNode<NumNode>;
    t[GradientStopNode::kElementName] = util::xml::makeNode<GradientStopNode>;
}

void GradientDefNode::resolveSettings(const NodeGraphBuilder& ngb, GradientDef& d, const std::string& where) const
{
    const auto stops = GradientStopNode::collect(*this, ngb, where);
    // c also indexes a stop's three knots, so curves must not hold more than three.
    for (std::size_t c = 0; c < d.curves.size(); ++c) {
        Curve curve(NumNode::valueOf(*this, "smoothness", 0) / 2, GradientDef::kXScale, GradientDef::kYScale);
        curve.setReverse(NumNode::valueOf(*this, "reverse", 0) != 0);
        for (const auto& knots : stops)
            curve.addKnot(knots[c]);
        d.setGradient(static_cast<int>(c), curve);
    }
}

} // namespace hm

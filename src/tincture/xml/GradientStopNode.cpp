/*
 * Makes one knot per colour curve from a stop's number children; position and midpoint are the
 * same in all three, only the level differs.
 */
#include "tincture/xml/GradientStopNode.h"

#include "tincture/xml/NumNode.h"

namespace hm {

namespace {

constexpr const char* kChannels[] = {"red", "green", "blue"};

} // namespace

void GradientStopNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    for (const char* name : {"pos", "midpoint", "red", "green", "blue", "rgb"})
        t[name] = util::xml::makeNode<NumNode>;
}

void GradientStopNode::resolveSettings(const NodeGraphBuilder&, std::array<CurveKnot, 3>& knots,
                                       const std::string&) const
{
    // Presence decides, not value: rgb 0 beside red 200 gives level 0 on all three curves.
    const bool grey = firstNamed("rgb") != nullptr;
    for (std::size_t c = 0; c < knots.size(); ++c)
        knots[c] = {NumNode::valueOf(*this, "pos", 0), NumNode::valueOf(*this, grey ? "rgb" : kChannels[c], 0),
                    NumNode::valueOf(*this, "midpoint", 0.5)};
}

} // namespace hm

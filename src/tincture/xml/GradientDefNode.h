#pragma once
// <gradientdef> inside <gradient> or <gradientmap>: the colours along a gradient
// (GradientDef), one red, green and blue curve through the knots of its <gradientstop>
// children (GradientStopNode), in document order.  Children smoothness (each curve
// takes half of it, 0 by default) and reverse (not 0: the curves are mirrored), plain
// numbers whose "source" is ignored.  Without stops the curves have no knots.

#include "tincture/nodes/filter/GradientDef.h"
#include "tincture/xml/DefinitionElement.h"

#include <string>

namespace hm {

class GradientDefNode : public DefinitionElement<GradientDefNode, GradientDef> {
public:
    static constexpr const char* kElementName = "gradientdef";

    GradientDefNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, GradientDef& d, const std::string& where) const;
};

} // namespace hm

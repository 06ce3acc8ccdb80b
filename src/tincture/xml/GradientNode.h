#pragma once
// <gradient id=".." source=".." gradient_type="..">: a Gradient over the extent of its
// source.  gradient_type "linear", "radial", "reflected" or "diamond" (exactly; any
// other text or none keeps RADIAL, the only type the filter draws); written back as
// the type's upper-case name.  Children centerx, centery (0 .. 1, shown 0 .. 100, 0.5
// by default), angle (0 .. 360, 45), scale (0 .. 3, shown 0 .. 300, 1), aspectfit (0 .. 1,
// shown 0 .. 100, 0), autoangle (text: "corner", "long" or "short", exactly; any other
// keeps the angle knob), and the colours: the first <gradientdef> (GradientDefNode), or
// without one the grey ramp from the plain numbers rstart to rend along the gradient
// when both are given, else from 0 to 255.

#include "tincture/nodes/filter/Gradient.h"
#include "tincture/xml/FilterElement.h"

#include <ostream>

namespace hm {

class GradientNode : public FilterElement<GradientNode, GradientParams> {
public:
    using Filter = Gradient;
    static constexpr const char* kElementName = "gradient";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<GradientParams> kKnobs[] = {&GradientParams::centerx, &GradientParams::centery,
                                                           &GradientParams::angle, &GradientParams::scale,
                                                           &GradientParams::aspectfit};

    GradientNode() = default;

    void printAttributes(std::ostream& os) const override;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void readAttributes(util::xml::XmlReader& reader);
    void resolveSettings(const NodeGraphBuilder& ngb, GradientParams& p) const;
};

} // namespace hm

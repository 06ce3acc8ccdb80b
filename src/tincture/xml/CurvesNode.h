#pragma once
// <curves id=".." source="..">: a Curves over its source.  Children rgb, red, green and
// blue (text: the curve's points, read by curvePoints; a curve without its child is the
// identity (0, 0), (255, 255)) and amount (0 .. 1, shown 0 .. 100, 1 by default).  A
// malformed point text fails the build naming this element and the curve; so does a
// child without points, which the filter could not lay a curve through.

#include "tincture/nodes/filter/Curves.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class CurvesNode : public FilterElement<CurvesNode, CurvesParams> {
public:
    using Filter = Curves;
    static constexpr const char* kElementName = "curves";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<CurvesParams> kKnobs[] = {&CurvesParams::amount};

    CurvesNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, CurvesParams& p) const;
};

} // namespace hm

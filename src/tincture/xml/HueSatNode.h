#pragma once
// <huesat id=".." source="..">: a HueSat over its source with one slice per <slice>
// child (SliceNode), in document order, and the child amount (0 .. 1, shown 0 .. 100,
// 1 by default).  A malformed slice fails the build naming this element.

#include "tincture/nodes/filter/HueSat.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class HueSatNode : public FilterElement<HueSatNode, HueSatParams> {
public:
    using Filter = HueSat;
    static constexpr const char* kElementName = "huesat";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<HueSatParams> kKnobs[] = {&HueSatParams::amount};

    HueSatNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, HueSatParams& p) const;
};

} // namespace hm

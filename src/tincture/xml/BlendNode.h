#pragma once
// <blend id=".." source1=".." source2=".." mask="..">: a Blend of source2 (top) over
// source1 (base), through the optional mask.  Children: mode (text: the lower-case
// mode name, "normal" .. "vividlight", "difference" for HMDIFFERENCE; compared
// exactly, any other text or none gives normal) and amount (0 .. 1, shown 0 .. 100,
// 0 by default).

#include "tincture/nodes/filter/Blend.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class BlendNode : public FilterElement<BlendNode, BlendParams> {
public:
    using Filter = Blend;
    static constexpr const char* kElementName = "blend";
    static constexpr SourceAttribute kSources[] = {{"source1", true}, {"source2", true}, {"mask", false}};
    static constexpr KnobField<BlendParams> kKnobs[] = {&BlendParams::amount};

    BlendNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, BlendParams& p) const;
};

} // namespace hm

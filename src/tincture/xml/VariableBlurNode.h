#pragma once
// <variableblur id=".." source1=".." source2="..">: a VariableBlur of source1 by the
// depth map source2; child radius (a fraction of the image diagonal, 0 .. 1, shown
// 0 .. 100, 0.03 by default).

#include "tincture/nodes/filter/VariableBlur.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class VariableBlurNode : public FilterElement<VariableBlurNode, VariableBlurParams> {
public:
    using Filter = VariableBlur;
    static constexpr const char* kElementName = "variableblur";
    static constexpr SourceAttribute kSources[] = {{"source1", true}, {"source2", true}};
    static constexpr KnobField<VariableBlurParams> kKnobs[] = {&VariableBlurParams::radius};

    VariableBlurNode() = default;
};

} // namespace hm

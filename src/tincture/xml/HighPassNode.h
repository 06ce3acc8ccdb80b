#pragma once
// <highpass id=".." source1=".." source2="..">: a HighPass of source1 (the image)
// against source2 (its blurred copy); child brightness (an 8-bit level 0 .. 255, 127
// by default).

#include "tincture/nodes/filter/HighPass.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class HighPassNode : public FilterElement<HighPassNode, HighPassParams> {
public:
    using Filter = HighPass;
    static constexpr const char* kElementName = "highpass";
    static constexpr SourceAttribute kSources[] = {{"source1", true}, {"source2", true}};
    static constexpr KnobField<HighPassParams> kKnobs[] = {&HighPassParams::brightness};

    HighPassNode() = default;
};

} // namespace hm

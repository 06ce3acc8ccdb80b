#pragma once
// <threshold id=".." source="..">: a Threshold of its source; child threshval (an 8-bit
// level 0 .. 255, 127 by default).

#include "tincture/nodes/filter/Threshold.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class ThresholdNode : public FilterElement<ThresholdNode, ThresholdParams> {
public:
    using Filter = Threshold;
    static constexpr const char* kElementName = "threshold";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<ThresholdParams> kKnobs[] = {&ThresholdParams::threshval};

    ThresholdNode() = default;
};

} // namespace hm

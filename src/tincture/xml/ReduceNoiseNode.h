#pragma once
// <reducenoise id=".." mode=".." source="..">: a ReduceNoise of its source.  Attribute
// mode: exactly "2" gives 1, anything else ("1" included) 0; it is not written back.
// Child amount (iterations 0 .. 10, 1 by default).

#include "tincture/nodes/filter/ReduceNoise.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class ReduceNoiseNode : public FilterElement<ReduceNoiseNode, ReduceNoiseParams> {
public:
    using Filter = ReduceNoise;
    static constexpr const char* kElementName = "reducenoise";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<ReduceNoiseParams> kKnobs[] = {&ReduceNoiseParams::amount};

    ReduceNoiseNode() = default;

    void readAttributes(util::xml::XmlReader& reader) { params.mode = reader.getAttribute("mode") == "2" ? 1 : 0; }
};

} // namespace hm

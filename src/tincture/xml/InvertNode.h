#pragma once
// <invert id=".." source=".."/>: an Invert of its source; no parameters, no children.

#include "tincture/nodes/filter/Invert.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class InvertNode : public FilterElement<InvertNode> {
public:
    using Filter = Invert;
    static constexpr const char* kElementName = "invert";
    static constexpr SourceAttribute kSources[] = {{"source", true}};

    InvertNode() = default;
};

} // namespace hm

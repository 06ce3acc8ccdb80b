#pragma once
// <greythroughlab id=".." source=".."/>: a GreyThroughLab of its source; no
// parameters, no children.  Written back with id and source, as its siblings are.

#include "tincture/nodes/filter/GreyThroughLab.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class GreyThroughLabNode : public FilterElement<GreyThroughLabNode> {
public:
    using Filter = GreyThroughLab;
    static constexpr const char* kElementName = "greythroughlab";
    static constexpr SourceAttribute kSources[] = {{"source", true}};

    GreyThroughLabNode() = default;
};

} // namespace hm

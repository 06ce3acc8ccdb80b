#pragma once
// <copy id=".." source=".."/>: a pass-through Copy filter over its source; no
// parameters, no children.

#include "tincture/nodes/filter/Copy.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class CopyNode : public FilterElement<CopyNode> {
public:
    using Filter = Copy;
    static constexpr const char* kElementName = "copy";
    static constexpr SourceAttribute kSources[] = {{"source", true}};

    CopyNode() = default;
};

} // namespace hm

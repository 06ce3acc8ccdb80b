#pragma once
// <findedges id=".." source=".."/>: a FindEdges of its source; no parameters, no
// children.

#include "tincture/nodes/filter/FindEdges.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class FindEdgesNode : public FilterElement<FindEdgesNode> {
public:
    using Filter = FindEdges;
    static constexpr const char* kElementName = "findedges";
    static constexpr SourceAttribute kSources[] = {{"source", true}};

    FindEdgesNode() = default;
};

} // namespace hm

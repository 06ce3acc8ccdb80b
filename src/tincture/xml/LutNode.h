#pragma once
// <lut id=".." source=".." lutsource=".."/>: a Lut of its source through the tables of
// the node that lutsource names, which must provide them (a LutProvider: an
// <autolevels>); a lutsource naming another kind of node fails the build.  No
// parameters, no children.

#include "tincture/nodes/filter/Lut.h"
#include "tincture/nodes/filter/LutProvider.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class LutNode : public FilterElement<LutNode> {
public:
    using Filter = Lut;
    static constexpr const char* kElementName = "lut";
    static constexpr SourceAttribute kSources[] = {
        {"source", true}, {"lutsource", true, kSourceOf<LutProvider>("lookup-table provider")}};

    LutNode() = default;
};

} // namespace hm

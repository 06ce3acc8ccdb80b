#pragma once
// <gradientmap id=".." source="..">: a GradientMap of its source through the colours of
// its first <gradientdef> child (GradientDefNode).  The filter is built without them;
// plumb hands it its source and a definition made afresh for each build.  An element
// without a gradientdef fails the build naming it.

#include "tincture/nodes/filter/GradientMap.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class GradientMapNode : public FilterElement<GradientMapNode> {
public:
    using Filter = GradientMap;
    static constexpr const char* kElementName = "gradientmap";
    static constexpr SourceAttribute kSources[] = {{"source", true}};

    GradientMapNode() = default;

    void plumb(NodeGraphBuilder& ngb) const override;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, NoParams& p) const;
};

} // namespace hm

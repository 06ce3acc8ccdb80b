#pragma once
// <levels id=".." source="..">: a Levels over its source with one channel definition
// per <levelschannel> child (LevelsChannelNode), in document order (without any the
// filter is the identity), and the child amount (0 .. 1, shown 0 .. 100, 1 by default).

#include "tincture/nodes/filter/Levels.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class LevelsNode : public FilterElement<LevelsNode, LevelsParams> {
public:
    using Filter = Levels;
    static constexpr const char* kElementName = "levels";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<LevelsParams> kKnobs[] = {&LevelsParams::amount};

    LevelsNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, LevelsParams& p) const;
};

} // namespace hm

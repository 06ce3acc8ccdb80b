#pragma once
// <autolevels id=".." histogram="..">: an AutoLevels over the Histogram that its
// histogram attribute names (a source of any other kind fails the build).  Children
// mode (text: "color" 0, "contrast" 1, "tone" 2, compared exactly, any other text or
// none giving color), shadows and highlights (fractions 0 .. 1, shown 0 .. 100, 0.001
// by default).  Its node provides the tables of a <lut>.

#include "tincture/nodes/filter/AutoLevels.h"
#include "tincture/nodes/filter/Histogram.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class AutoLevelsNode : public FilterElement<AutoLevelsNode, AutoLevelsParams> {
public:
    using Filter = AutoLevels;
    static constexpr const char* kElementName = "autolevels";
    static constexpr SourceAttribute kSources[] = {{"histogram", true, kSourceOf<Histogram>("histogram")}};
    static constexpr KnobField<AutoLevelsParams> kKnobs[] = {&AutoLevelsParams::shadows,
                                                             &AutoLevelsParams::highlights};

    AutoLevelsNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, AutoLevelsParams& p) const;
};

} // namespace hm

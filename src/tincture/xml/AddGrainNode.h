#pragma once
// <addgrain id=".." source="..">: an AddGrain over its source.  Children grainmode
// (text: "monochrome" 0, "colored" 1), distributionmode (text: "uniform" 0, "gaussian"
// 1, "test1" .. "test4" 2 .. 5), both compared exactly, any other text or none giving
// 0; percent (0 .. 1, shown 0 .. 100, 0.01 by default), range (0 .. 255, shown 0 ..
// 100, 255 by default) and background (an 8-bit level, -1 by default: no background).

#include "tincture/nodes/filter/AddGrain.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class AddGrainNode : public FilterElement<AddGrainNode, AddGrainParams> {
public:
    using Filter = AddGrain;
    static constexpr const char* kElementName = "addgrain";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<AddGrainParams> kKnobs[] = {&AddGrainParams::percent, &AddGrainParams::range,
                                                           &AddGrainParams::background};

    AddGrainNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, AddGrainParams& p) const;
};

} // namespace hm

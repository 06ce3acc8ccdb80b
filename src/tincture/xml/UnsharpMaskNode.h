#pragma once
// <usm id=".." source1=".." source2="..">: an UnsharpMask of source1 (the image)
// against source2 (its blurred copy); children threshval (an 8-bit level 0 .. 255, 0 by
// default) and amount (0 .. 5, shown 0 .. 100, 0).  A "threshold" child is accepted
// and read by nothing.

#include "tincture/nodes/filter/UnsharpMask.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class UnsharpMaskNode : public FilterElement<UnsharpMaskNode, UnsharpMaskParams> {
public:
    using Filter = UnsharpMask;
    static constexpr const char* kElementName = "usm";
    static constexpr SourceAttribute kSources[] = {{"source1", true}, {"source2", true}};
    static constexpr KnobField<UnsharpMaskParams> kKnobs[] = {&UnsharpMaskParams::threshval,
                                                              &UnsharpMaskParams::amount};

    UnsharpMaskNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t) { t["threshold"] = util::xml::makeNode<NumNode>; }
};

} // namespace hm

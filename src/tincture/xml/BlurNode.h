#pragma once
// <blur id=".." radius_type=".." source="..">: a Blur of its source.  Attribute
// radius_type: "absolute" 1, anything else 0 (relative; radiusTypeNamed).  Children
// radius (0 .. 0.5, shown 0 .. 100, 0 by default) and bluriters (1 .. 3, 3).

#include "tincture/nodes/filter/Blur.h"
#include "tincture/xml/FilterElement.h"
#include "tincture/xml/radiusTypeNamed.h"

namespace hm {

class BlurNode : public FilterElement<BlurNode, BlurParams> {
public:
    using Filter = Blur;
    static constexpr const char* kElementName = "blur";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<BlurParams> kKnobs[] = {&BlurParams::radius, &BlurParams::bluriters};

    BlurNode() = default;

    void readAttributes(util::xml::XmlReader& reader)
    {
        params.radiusType = radiusTypeNamed(reader.getAttribute("radius_type"));
    }
};

} // namespace hm

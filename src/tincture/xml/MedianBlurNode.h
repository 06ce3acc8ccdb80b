#pragma once
// <medianblur id=".." radius_type=".." source="..">: a MedianBlur of its source.
// Attribute radius_type as for blur (radiusTypeNamed).  Children radius (0 .. 0.5,
// shown 0 .. 100, 0.1 by default), threshval (0 .. 100, 0) and levelstep (1 .. 7, 1).

#include "tincture/nodes/filter/MedianBlur.h"
#include "tincture/xml/FilterElement.h"
#include "tincture/xml/radiusTypeNamed.h"

namespace hm {

class MedianBlurNode : public FilterElement<MedianBlurNode, MedianBlurParams> {
public:
    using Filter = MedianBlur;
    static constexpr const char* kElementName = "medianblur";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<MedianBlurParams> kKnobs[] = {&MedianBlurParams::radius, &MedianBlurParams::threshval,
                                                             &MedianBlurParams::levelstep};

    MedianBlurNode() = default;

    void readAttributes(util::xml::XmlReader& reader)
    {
        params.radiusType = radiusTypeNamed(reader.getAttribute("radius_type"));
    }
};

} // namespace hm

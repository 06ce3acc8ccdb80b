#pragma once
// <surfaceblur id=".." radius_type=".." source="..">, also read as <submedianblur>
// (written back as surfaceblur): a SurfaceBlur of its source.  Attribute radius_type as
// for blur (radiusTypeNamed).  Children radius (0 .. 0.5, shown 0 .. 100, 0 by
// default), threshval (0 .. 1, shown 0 .. 100, 0), levelstep (1 .. 7, 1) and mode
// (text, compared exactly: "gaussian" 0, "pyramid" 1, "valley" 2, "peaks" 3; any other
// text or none gives gaussian).

#include "tincture/nodes/filter/SurfaceBlur.h"
#include "tincture/xml/FilterElement.h"
#include "tincture/xml/radiusTypeNamed.h"

namespace hm {

class SurfaceBlurNode : public FilterElement<SurfaceBlurNode, SurfaceBlurParams> {
public:
    using Filter = SurfaceBlur;
    static constexpr const char* kElementName = "surfaceblur";
    static constexpr const char* kOtherName = "submedianblur";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<SurfaceBlurParams> kKnobs[] = {&SurfaceBlurParams::radius, &SurfaceBlurParams::threshval,
                                                              &SurfaceBlurParams::levelstep};

    SurfaceBlurNode() = default;

    static void declareChildren(util::xml::NodeFactoryTable& t);
    void readAttributes(util::xml::XmlReader& reader)
    {
        params.radiusType = radiusTypeNamed(reader.getAttribute("radius_type"));
    }
    void resolveSettings(const NodeGraphBuilder& ngb, SurfaceBlurParams& p) const;
};

} // namespace hm

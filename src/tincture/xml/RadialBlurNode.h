#pragma once
// <radialblur id=".." source="..">: a RadialBlur of its source.  Children amount (the
// arc in radians, 0 .. 6.28 as the filter clamps it, shown in the same unit; 0.1 by
// default, about 6 degrees, some 100 samples a pixel) and centerx, centery (fractions
// of the width and height, shown 0 .. 100, 0.5 by default).  The amount's default is
// the element's own: the filter's record allows far more than its tables draw.

#include "tincture/nodes/filter/RadialBlur.h"
#include "tincture/nodes/filter/RadialBlurContext.h"
#include "tincture/nodes/filter/defaultKnob.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class RadialBlurNode : public FilterElement<RadialBlurNode, RadialBlurParams> {
public:
    using Filter = RadialBlur;
    static constexpr const char* kElementName = "radialblur";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<RadialBlurParams> kKnobs[] = {&RadialBlurParams::amount, &RadialBlurParams::centerx,
                                                             &RadialBlurParams::centery};
    static constexpr double kDefaultAmount = 0.1;  // radians

    RadialBlurNode()
    {
        constexpr double most = RadialBlurContext::kMaxAngle;
        params.amount = defaultKnob("amount", 0, most, 0, most, kDefaultAmount);
    }
};

} // namespace hm

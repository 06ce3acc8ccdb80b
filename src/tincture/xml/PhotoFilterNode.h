#pragma once
// <photofilter id=".." source="..">: a PhotoFilter over its source; children red,
// green, blue (the filter colour in 8-bit levels, 255 by default) and amount (0 .. 1,
// shown 0 .. 100, 1 by default).

#include "tincture/nodes/filter/PhotoFilter.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class PhotoFilterNode : public FilterElement<PhotoFilterNode, PhotoFilterParams> {
public:
    using Filter = PhotoFilter;
    static constexpr const char* kElementName = "photofilter";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<PhotoFilterParams> kKnobs[] = {&PhotoFilterParams::red, &PhotoFilterParams::green,
                                                              &PhotoFilterParams::blue, &PhotoFilterParams::amount};

    PhotoFilterNode() = default;
};

} // namespace hm

#pragma once
// <solidcolor id=".." source="..">: a SolidColor of its source's bounds; children red,
// green, blue (8-bit levels 0 .. 255, 0 by default).  The output colour mode is the
// record's default and is not read from the file.

#include "tincture/nodes/filter/SolidColor.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class SolidColorNode : public FilterElement<SolidColorNode, SolidColorParams> {
public:
    using Filter = SolidColor;
    static constexpr const char* kElementName = "solidcolor";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<SolidColorParams> kKnobs[] = {&SolidColorParams::red, &SolidColorParams::green,
                                                             &SolidColorParams::blue};

    SolidColorNode() = default;
};

} // namespace hm

#pragma once
// <colorrange id=".." source=".." color_type=".." type="..">: a ColorRange mask of its
// source.  Attributes, compared exactly: color_type "lab" selects the l, a, b
// reference (1), anything else the red, green, blue one (0); type "maskpixels" gives
// the mask output mode (which the filter refuses when prepared), anything else RGB8.
// Children red, green, blue, l, a, b (0 .. 240, shown 0 .. 100, 240 by default),
// threshval (0 .. 255, shown 0 .. 100, 38.25) and fuzzy (0 .. 100, 35).

#include "tincture/nodes/filter/ColorRange.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class ColorRangeNode : public FilterElement<ColorRangeNode, ColorRangeParams> {
public:
    using Filter = ColorRange;
    static constexpr const char* kElementName = "colorrange";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<ColorRangeParams> kKnobs[] = {
        &ColorRangeParams::red, &ColorRangeParams::green, &ColorRangeParams::blue,      &ColorRangeParams::l,
        &ColorRangeParams::a,   &ColorRangeParams::b,     &ColorRangeParams::threshval, &ColorRangeParams::fuzzy};

    ColorRangeNode() = default;

    void readAttributes(util::xml::XmlReader& reader);
};

} // namespace hm

/*
 * Sets the two attribute choices on the element's own params while it is read, before its
 * children.
 */
#include "tincture/xml/ColorRangeNode.h"

#include "tincture/xml/settingNamed.h"

namespace hm {

namespace {

constexpr SettingName kColorTypes[] = {{"rgb", 0}, {"lab", 1}};

} // namespace

void ColorRangeNode::readAttributes(util::xml::XmlReader& reader)
{
    params.colorType = settingNamed(reader.getAttribute("color_type"), kColorTypes, 0);
    // Without a match outputMode keeps its default.
    if (reader.getAttribute("type") == "maskpixels")
        params.outputMode = ColorModeMaskPixels();
}

} // namespace hm

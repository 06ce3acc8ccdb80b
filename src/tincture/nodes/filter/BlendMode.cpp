/*
 * Turns blend mode numbers into text, checking the range first so that a stray number cannot index
 * past the name table.
 */
#include "tincture/nodes/filter/BlendMode.h"

#include <ostream>

namespace hm {

const char* blendModeName(std::int32_t mode) noexcept
{
    // The position is the mode number, so a new name must go where its enumerator's value says, or
    // the names after it shift.
    static constexpr const char* kNames[kBlendModeCount] = {
        "NORMAL",     "COLOR",        "COLOR_BURN", "COLOR_DODGE", "DARKEN",       "EXCLUSION",
        "HARD_LIGHT", "HUE",          "LIGHTEN",    "LIGHTNESS",   "LINEAR_BURN",  "LINEAR_LIGHT",
        "LUMINOSITY", "MULTIPLY",     "OVERLAY",    "PIN_LIGHT",   "SATURATION",   "SCREEN",
        "SOFT_LIGHT", "SUBTRACT",     "HMDIFFERENCE", "VIVID_LIGHT",
    };
    return mode >= 0 && mode < kBlendModeCount ? kNames[mode] : "unknown";
}

void printBlendMode(std::ostream& os, std::int32_t mode)
{
    if (mode >= 0 && mode < kBlendModeCount)
        os << blendModeName(mode);
    else
        os << "unknown<" << mode << ">";
}

} // namespace hm

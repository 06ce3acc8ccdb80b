/*
 * Turns mode numbers into names; both stream functions go through the one switch.
 */
#include "tincture/ColorMode.h"

#include <ostream>

namespace hm {

const char* colorModeName(int mode) noexcept
{
    switch (mode) {
    case ColorMode::RGB8: return "RGB8";
    case ColorMode::RGB16: return "RGB16";
    case ColorMode::Grey16: return "Grey16";
    case ColorMode::Mask: return "Mask";
    // Numbers without a case, such as 3 or a default ColorMode's 0, end here.
    default: return "UnknownColorMode";
    }
}

std::ostream& colorModeName(std::ostream& os, int mode) { return os << colorModeName(mode); }

std::ostream& operator<<(std::ostream& os, const ColorMode& cm) { return os << colorModeName(cm.mode); }

} // namespace hm

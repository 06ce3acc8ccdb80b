/*
 * Prints the gradient enums as text for the filters' print methods, taking plain integers so that
 * numbers outside the enums still print.
 */
#include "tincture/nodes/filter/GradientType.h"

#include <ostream>

namespace hm {

void printGradientType(std::ostream& os, std::int32_t type)
{
    // Indexed by the enum's value, so the order here must follow GradientType.
    static const char* const names[] = {"LINEAR", "RADIAL", "REFLECTED", "DIAMOND"};
    os << (type >= 0 && type < 4 ? names[type] : "<unknown-GradientType>");
}

void printAutoAngleType(std::ostream& os, std::int32_t type)
{
    static const char* const names[] = {"ANGLE_NULL", "CORNER", "LONG", "SHORT"};
    os << (type >= 0 && type < 4 ? names[type] : "<unknown-AutoAngleType>");
}

} // namespace hm

#pragma once
// The shapes a gradient is drawn in, and how its angle is chosen.

#include <cstdint>
#include <iosfwd>

namespace hm {

enum GradientType : std::int32_t { LINEAR = 0, RADIAL = 1, REFLECTED = 2, DIAMOND = 3 };

// ANGLE_NULL: the angle knob decides.
enum AutoAngleType : std::int32_t { ANGLE_NULL = 0, CORNER = 1, LONG = 2, SHORT = 3 };

// "LINEAR" .. "DIAMOND", any other number "<unknown-GradientType>".
void printGradientType(std::ostream& os, std::int32_t type);
// "ANGLE_NULL" .. "SHORT", any other number "<unknown-AutoAngleType>".
void printAutoAngleType(std::ostream& os, std::int32_t type);

} // namespace hm

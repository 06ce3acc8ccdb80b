#pragma once
// The blend modes of the Blend filter, by the numbers the stylet files and recipes carry
// (0 .. 21; the order is not alphabetical: HMDIFFERENCE is 20).  LIGHTNESS can be named
// but has no formula.  A plain value; any thread.

#include <cstdint>
#include <iosfwd>

namespace hm {

enum class BlendMode : std::int32_t {
    NORMAL = 0,
    COLOR = 1,
    COLOR_BURN = 2,
    COLOR_DODGE = 3,
    DARKEN = 4,
    EXCLUSION = 5,
    HARD_LIGHT = 6,
    HUE = 7,
    LIGHTEN = 8,
    LIGHTNESS = 9,
    LINEAR_BURN = 10,
    LINEAR_LIGHT = 11,
    LUMINOSITY = 12,
    MULTIPLY = 13,
    OVERLAY = 14,
    PIN_LIGHT = 15,
    SATURATION = 16,
    SCREEN = 17,
    SOFT_LIGHT = 18,
    SUBTRACT = 19,
    HMDIFFERENCE = 20,
    VIVID_LIGHT = 21,
};

// The number of modes: valid mode numbers are 0 .. kBlendModeCount - 1.
constexpr std::int32_t kBlendModeCount = 22;

// The enumerator's name ("NORMAL", "COLOR_BURN", ...) for 0 .. 21, else "unknown".
const char* blendModeName(std::int32_t mode) noexcept;

// Writes blendModeName for 0 .. 21; any other number as "unknown<" number ">".
void printBlendMode(std::ostream& os, std::int32_t mode);

} // namespace hm

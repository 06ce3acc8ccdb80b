#pragma once
// The number a filter computes with, from a number knob: the value mapped from the
// user-interface range onto the range, min + (value - uiMin) / (uiMax - uiMin) *
// (max - min) in double precision, or the value unchanged when uiMin == uiMax.  Not
// clamped.  Any other kind of knob throws KnobCastFailed.  Any thread.

#include "tincture/Knob.h"

#include <cstdint>

namespace hm {

double numberKnobValue(const Knob& knob);

// numberKnobValue truncated toward zero.  Knob values come from files: a number beyond
// the int32 range saturates and NaN gives 0, instead of an undefined conversion.
std::int32_t knobInt(const Knob& knob);
inline std::int32_t numberKnobValueInt(const Knob& knob) { return knobInt(knob); }

// numberKnobValue rounded to single precision.
float knobFloat(const Knob& knob);

} // namespace hm

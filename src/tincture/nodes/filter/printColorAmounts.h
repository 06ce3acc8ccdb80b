#pragma once
// The colour knobs of a description: "\", redAmount=", "\", greenAmount=" and
// "\", blueAmount=", each with its knob (each label starts with a double quote, which
// closes the id before it).  A knob without a value throws KnobCastFailed.

#include "tincture/Knob.h"

#include <ostream>

namespace hm {

inline void printColorAmounts(std::ostream& os, const Knob& red, const Knob& green, const Knob& blue)
{
    os << "\", redAmount=";
    printKnob(os, red);
    os << "\", greenAmount=";
    printKnob(os, green);
    os << "\", blueAmount=";
    printKnob(os, blue);
}

} // namespace hm

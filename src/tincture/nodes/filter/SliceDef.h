#pragma once
// One hue slice of the hue-and-saturation filter (a <slice> element): the four hue
// bounds of its "range" text, then its hue, saturation and lightness shifts.  The
// element binds every knob when it builds the definition; until then they carry their
// names only.

#include "tincture/Knob.h"

namespace hm {

struct SliceDef {
    Knob featherLow{"featherLow", "", KnobValuePtr()};
    Knob sliceLow{"sliceLow", "", KnobValuePtr()};
    Knob sliceHigh{"sliceHigh", "", KnobValuePtr()};
    Knob featherHigh{"featherHigh", "", KnobValuePtr()};
    Knob hue{"hue", "", KnobValuePtr()};
    Knob saturation{"saturation", "", KnobValuePtr()};
    Knob lightness{"lightness", "", KnobValuePtr()};
};

} // namespace hm

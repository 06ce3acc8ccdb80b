#pragma once
// A knob definition of a stylet's knobs element, turned into a Knob when a stylet
// blueprint is made.

#include "tincture/Knob.h"

namespace hm {

class KnobNode {
public:
    virtual Knob makeKnob() const = 0;
    virtual ~KnobNode() = default;
};

} // namespace hm

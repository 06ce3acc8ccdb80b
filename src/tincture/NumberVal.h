#pragma once
// The number knob: a BoundedVal<double>.  print writes "{min:max,uiMin:uiMax=value}"
// in the stream's number format.

#include "tincture/BoundedVal.h"

namespace hm {

struct NumberVal : BoundedVal<double> {
    using BoundedVal<double>::BoundedVal;

    void print(std::ostream& os) const override;
    KnobValuePtr clone() const override;
    // Copies all five members of another BoundedVal<double>; any other kind throws
    // KnobCastFailed "Attempted bad Knob-to-Val<double> assignment".
    void assign(const KnobValue& other) override;

    // Stores x, given in range units, in user-interface units (not clamped).  A range
    // of one point (max == min) stores uiMin.
    void setFromRange(double x);

    // x held to the user-interface range, whichever order its ends are in; a value that
    // is no number gives the lower end.  Every value the editor stores into a knob from
    // its rows passes through here.
    double clamped(double x) const;
};

} // namespace hm

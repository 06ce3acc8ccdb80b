#pragma once
// One point of a Curve, in the caller's units.

namespace hm {

struct CurveKnot {
    double x = 0;  // input position, normally 0 .. x scale
    double y = 0;  // output value, normally 0 .. y scale
    // Where, as a fraction of its width, the segment ending at this knot has made half
    // of its rise.  A Curve keeps it within [0.01, 0.99].
    double midpoint = 0.5;
};

} // namespace hm

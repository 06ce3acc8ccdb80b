#pragma once
// One S-shaped piece of a Curve between two neighbouring knots, in normalised units
// (x / x scale, y / y scale).  The S-shape runs from P to Q; the segment answers for
// positions in [rangeStart, rangeEnd], which for the first and last segment of a curve
// of three or more knots is half of P.x .. Q.x.  Immutable once made; any thread.

namespace hm {

struct CurveSegment {
    // midpoint must lie strictly between 0 and 1 (Curve clamps it).
    CurveSegment(double px, double py, double qx, double qy, double rangeStart, double rangeEnd, double weight,
                 double midpoint);

    // The blend by weight of the straight line and the S-shape at normalised position a.
    double valueAt(double a) const;

    double px, py, qx, qy;
    double rangeStart, rangeEnd;
    double weight;  // 0 straight, 1 S-shape; not limited to 0 .. 1
    double midpoint;
    double dx, dy;
    double split;  // the x at which the S-shape is half way
    double leftScale, rightScale;
};

} // namespace hm

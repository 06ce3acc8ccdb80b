#include "tincture/nodes/filter/CurveSegment.h"

namespace hm {

CurveSegment::CurveSegment(double px_, double py_, double qx_, double qy_, double rangeStart_, double rangeEnd_,
                           double weight_, double midpoint_)
    : px(px_), py(py_), qx(qx_), qy(qy_), rangeStart(rangeStart_), rangeEnd(rangeEnd_), weight(weight_),
      midpoint(midpoint_), dx(qx_ - px_), dy(qy_ - py_), split(px_ + midpoint_ * dx), leftScale(0.5 / midpoint_),
      rightScale(0.5 / (1 - midpoint_))
{
}

double CurveSegment::valueAt(double a) const
{
    // The midpoint bends the mapping from a to t so that t = 0.5 falls at split.
    const double t = a < split ? (a - px) * leftScale / dx : (a - split) * rightScale / dx + 0.5;
    const double straight = py + t * dy;
    const double smooth = py + (3 - 2 * t) * t * t * dy;
    return straight + weight * (smooth - straight);
}

} // namespace hm

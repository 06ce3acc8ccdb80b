/*
 * Prints, copies and assigns a list of curve points, and gives the base KnobValue a print that
 * writes nothing.
 */
#include "tincture/PointListVal.h"

#include <boost/make_shared.hpp>

#include <ostream>

namespace hm {

void KnobValue::print(std::ostream&) const {}

void PointListVal::print(std::ostream& os) const
{
    os << "[";
    for (std::size_t i = 0; i < points.size(); ++i)
        os << (i ? ", " : "") << "(" << points[i].first << ", " << points[i].second << ")";
    os << "]";
}

KnobValuePtr PointListVal::clone() const { return boost::make_shared<PointListVal>(points); }

// The reference cast throws before points is touched, so a refused assignment keeps the old list.
void PointListVal::assign(const KnobValue& other) { points = dynamic_cast<const PointListVal&>(other).points; }

} // namespace hm

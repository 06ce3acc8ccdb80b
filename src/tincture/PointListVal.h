#pragma once
// A knob holding curve points (x, y), in order.  print writes "[(x, y), (x, y)]".

#include "tincture/KnobValue.h"

#include <utility>
#include <vector>

namespace hm {

struct PointListVal : KnobValue {
    using Point = std::pair<double, double>;

    PointListVal() = default;
    explicit PointListVal(std::vector<Point> p) : points(std::move(p)) {}

    void print(std::ostream& os) const override;
    KnobValuePtr clone() const override;
    // Another kind raises std::bad_cast.
    void assign(const KnobValue& other) override;

    std::vector<Point> points;
};

} // namespace hm

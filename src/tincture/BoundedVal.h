#pragma once
// A number with its range (the units in which a filter uses it) and its user-interface
// range (the units in which the editor shows and stores it).  `value` is in
// user-interface units; nothing clamps it into either range.

#include "tincture/KnobValue.h"

namespace hm {

template <class T>
struct BoundedVal : KnobValue {
    BoundedVal() = default;
    BoundedVal(T min_, T max_, T uiMin_, T uiMax_, T value_)
        : min(min_), max(max_), uiMin(uiMin_), uiMax(uiMax_), value(value_)
    {
    }

    T min{};
    T max{};
    T uiMin{};
    T uiMax{};
    T value{};
};

} // namespace hm

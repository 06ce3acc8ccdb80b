#pragma once
// One KnobGroup per stylet of a recipe, in stylet order.  A plain copy shares the
// values; deepCopy does not.

#include "tincture/KnobGroup.h"

#include <vector>

namespace hm {

struct KnobGroupVector : std::vector<KnobGroup> {
    using std::vector<KnobGroup>::vector;

    KnobGroupVector deepCopy() const
    {
        KnobGroupVector copy;
        copy.reserve(size());
        for (const KnobGroup& g : *this)
            copy.push_back(g.clone());
        return copy;
    }
};

} // namespace hm

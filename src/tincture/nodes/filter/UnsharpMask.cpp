#include "tincture/nodes/filter/UnsharpMask.h"

#include <ostream>

namespace hm {

UnsharpMask::UnsharpMask(const UnsharpMaskParams& p, ConstPixelNodePtr orig, ConstPixelNodePtr blur)
    : SimpleFilter<UnsharpMask, 2>("UnsharpMask", {std::move(orig), std::move(blur)}), params(p)
{
}

void UnsharpMask::print(std::ostream& os) const
{
    os << "UnsharpMask(\"" << params.name << "\", threshold=";
    printKnob(os, params.threshval);
    printSources(os);
    os << ")";
}

} // namespace hm

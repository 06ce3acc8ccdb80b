#include "tincture/nodes/filter/HighPass.h"

#include <ostream>

namespace hm {

HighPass::HighPass(const HighPassParams& p, ConstPixelNodePtr orig, ConstPixelNodePtr blur)
    : SimpleFilter<HighPass, 2>("HighPass", {std::move(orig), std::move(blur)}), params(p)
{
}

void HighPass::print(std::ostream& os) const
{
    os << "HighPass(\"" << params.name << "\", brightness=";
    printKnob(os, params.brightness);
    printSources(os);
    os << ")";
}

} // namespace hm

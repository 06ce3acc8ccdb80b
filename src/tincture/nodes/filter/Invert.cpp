#include "tincture/nodes/filter/Invert.h"

#include <ostream>

namespace hm {

Invert::Invert(std::string n, ConstPixelNodePtr source)
    : SimpleFilter<Invert, 1>("Invert", {std::move(source)}), name(std::move(n))
{
}

void Invert::print(std::ostream& os) const
{
    os << "Invert(\"" << name << "\"";
    printSources(os);
    os << ")";
}

} // namespace hm

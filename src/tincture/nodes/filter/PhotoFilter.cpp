/*
 * Sets up the filter node with its source and prints its name, sources and knobs; the pixel work
 * is in the header, where rowState prepares what runRow applies.
 */
#include "tincture/nodes/filter/PhotoFilter.h"

#include <ostream>

namespace hm {

PhotoFilter::PhotoFilter(const PhotoFilterParams& p, ConstPixelNodePtr source)
    : SimpleFilter<PhotoFilter, 1>("PhotoFilter", {std::move(source)}), params(p)
{
}

void PhotoFilter::print(std::ostream& os) const
{
    os << "PhotoFilter(\"" << params.name << "\"";
    printSources(os);
    os << " red=";
    printKnob(os, params.red);
    os << " green=";
    printKnob(os, params.green);
    os << " blue=";
    printKnob(os, params.blue);
    os << " amount=";
    printKnob(os, params.amount);
    os << ")";
}

} // namespace hm

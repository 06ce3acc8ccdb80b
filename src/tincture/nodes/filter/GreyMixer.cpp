/*
 * Constructs and prints the grey mixer; the mixing itself is in the header's templates, which read
 * the knobs from the params stored here.
 */
#include "tincture/nodes/filter/GreyMixer.h"

#include "tincture/nodes/filter/printColorAmounts.h"

#include <ostream>

namespace hm {

GreyMixer::GreyMixer(const GreyMixerParams& p, ConstPixelNodePtr source)
    : SimpleFilter<GreyMixer, 1>("GreyMixer", {std::move(source)}), params(p)
{
}

void GreyMixer::print(std::ostream& os) const
{
    os << "GreyMixer(\"" << params.name;
    printColorAmounts(os, params.red, params.green, params.blue);
    printSources(os);
    os << ")";
}

} // namespace hm

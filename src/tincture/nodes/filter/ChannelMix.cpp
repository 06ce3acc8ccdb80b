/*
 * Builds the mixer node over its one source and prints it.
 */
#include "tincture/nodes/filter/ChannelMix.h"

#include <ostream>

namespace hm {

ChannelMix::ChannelMix(const ChannelMixParams& p, ConstPixelNodePtr source)
    : SimpleFilter<ChannelMix, 1>("ChannelMix", {std::move(source)}), params(p)
{
}

void ChannelMix::print(std::ostream& os) const
{
    os << "ChannelMix(\"" << params.name << "\"";
    // Channel definitions are left out, so nodes differing only in them print alike.
    printSources(os);
    os << ")";
}

} // namespace hm

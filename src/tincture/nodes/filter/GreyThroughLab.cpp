#include "tincture/nodes/filter/GreyThroughLab.h"

#include <boost/make_shared.hpp>

#include <ostream>

namespace hm {

GreyThroughLab::GreyThroughLab(std::string n, ConstPixelNodePtr source)
    : SimpleFilter<GreyThroughLab, 1>("GreyThroughLab", {std::move(source)}), name(std::move(n))
{
}

void GreyThroughLab::print(std::ostream& os) const
{
    os << "GreyThroughLab(\"" << name << "\"";
    printSources(os);
    os << ")";
}

void GreyThroughLab::preflight(GraphRunnerContext& ctx) const
{
    dispatchColorMode(colorMode(ctx), " preflight", [&](auto px) {
        rememberContext(ctx, boost::make_shared<const SrgbToLinearTable<decltype(px)>>());
    });
    simplePreflight(ctx);
}

} // namespace hm

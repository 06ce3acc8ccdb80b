#include "tincture/nodes/filter/Lut3D.h"

#include <ostream>

namespace hm {

using logging::formatPointer;

Lut3D::Lut3D(const Lut3DParams& p, ConstPixelNodePtr source)
    : SimpleFilter<Lut3D, 1>("Lut3D", {std::move(source)}), params(p)
{
    HM_LOG(FILTER_DEBUG, "Lut3D::ctor ", formatPointer(this), " src=", formatPointer(sources_[0].get()),
           " lutsrc=", formatPointer(params.lutsrc.get()));
}

void Lut3D::print(std::ostream& os) const
{
    os << "Lut3D(\"" << params.name << "\"";
    printSources(os);
    os << ", lutsrc=" << static_cast<const void*>(params.lutsrc.get()) << ")";
}

void Lut3D::preflight(GraphRunnerContext& ctx) const
{
    const Lut3DProvider* lutProvider = params.lutsrc.get();
    HM_ASSERT_F(lutProvider, " (Lut3D \"%s\" has no colour cube)", params.name.c_str());
    // A cube that does not decode fails the run here, not in every tile.
    lutProvider->table(ctx);
    simplePreflight(ctx);
}

} // namespace hm

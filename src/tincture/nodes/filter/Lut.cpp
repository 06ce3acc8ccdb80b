/*
 * Checks in preflight that the second source can supply tables, and hands that source to the row
 * code in the header, which does the mapping.
 */
#include "tincture/nodes/filter/Lut.h"

#include <ostream>

namespace hm {

Lut::Lut(std::string n, ConstPixelNodePtr image, ConstPixelNodePtr lutSource)
    : SimpleFilter<Lut, 2>("Lut", {std::move(image), std::move(lutSource)}), name(std::move(n))
{
}

void Lut::print(std::ostream& os) const
{
    os << "Lut(\"" << name << "\", src=";
    if (sources_[0])
        sources_[0]->print(os);
    else
        os << "(null)";
    os << ", lutsrc=";
    if (sources_[1])
        sources_[1]->print(os);
    else
        os << "(null)";
    os << ")";
}

const LutProvider& Lut::provider() const
{
    const auto* lutSrc = dynamic_cast<const LutProvider*>(sources_[1].get());
    HM_ASSERT_F(lutSrc, " (the lutsource of Lut \"%s\" provides no tables)", name.c_str());
    return *lutSrc;
}

void Lut::preflight(GraphRunnerContext& ctx) const
{
    const Array& srcs = sources_;
    HM_ASSERT_F(srcs[1], " (Lut \"%s\" has no lutsource)", name.c_str());
    // Called only for its check, so a source of the wrong kind fails here and not in a tile. The
    // null test comes first to give a missing source its own message.
    provider();
    simplePreflight(ctx);
}

} // namespace hm

#include "tincture/nodes/filter/GradientDef.h"

#include "util/log/Severities.h"

#include <ostream>

namespace hm {

// A negative channel converts to a huge index, so at() refuses it too.
void GradientDef::setGradient(int channel, const Curve& curve)
{
    Curve& target = curves.at(static_cast<std::size_t>(channel));
    HM_LOG(FILTER_INFO, "GradientDef::setGradient ", channel, " ", curve);
    target = curve;
}

double GradientDef::evaluate(int channel, double x) const
{
    return curves.at(static_cast<std::size_t>(channel)).evaluate(x);
}

std::ostream& operator<<(std::ostream& os, const GradientDef& def)
{
    return os << '(' << def.curves[0] << " / " << def.curves[1] << " / " << def.curves[2] << ')';
}

} // namespace hm

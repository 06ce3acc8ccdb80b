/*
 * Gives the surface blur element its mode child and turns that child's text into the number stored
 * in the filter's parameters.
 */
#include "tincture/xml/SurfaceBlurNode.h"

#include "tincture/xml/StrNode.h"
#include "tincture/xml/settingNamed.h"

namespace hm {

namespace {

constexpr SettingName kModes[] = {{"gaussian", 0}, {"pyramid", 1}, {"valley", 2}, {"peaks", 3}};

} // namespace

void SurfaceBlurNode::declareChildren(util::xml::NodeFactoryTable& t) { t["mode"] = util::xml::makeNode<StrNode>; }

void SurfaceBlurNode::resolveSettings(const NodeGraphBuilder&, SurfaceBlurParams& p) const
{
    // "valley" gives 2; "Valley" matches no entry and gives 0.
    p.mode = settingNamed(StrNode::textOf(*this, "mode"), kModes, 0);
}

} // namespace hm

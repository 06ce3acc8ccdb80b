/*
 * Maps the text of the mode child to an AutoLevels mode when the filter is built.
 */
#include "tincture/xml/AutoLevelsNode.h"

#include "tincture/xml/StrNode.h"
#include "tincture/xml/settingNamed.h"

namespace hm {

namespace {

constexpr SettingName kModes[] = {
    {"color", AutoLevels::COLOR}, {"contrast", AutoLevels::CONTRAST}, {"tone", AutoLevels::TONE}};

} // namespace

void AutoLevelsNode::declareChildren(util::xml::NodeFactoryTable& t) { t["mode"] = util::xml::makeNode<StrNode>; }

void AutoLevelsNode::resolveSettings(const NodeGraphBuilder&, AutoLevelsParams& p) const
{
    // The last argument is the fallback, so unknown text does not stop the build.
    p.mode = settingNamed(StrNode::textOf(*this, "mode"), kModes, AutoLevels::COLOR);
}

} // namespace hm

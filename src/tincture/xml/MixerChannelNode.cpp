/*
 * Picks the output channel of a mix from the mode text; the weights are listed in the class's
 * kKnobs, so only mode is declared here.
 */
#include "tincture/xml/MixerChannelNode.h"

#include "tincture/xml/StrNode.h"
#include "tincture/xml/settingNamed.h"

namespace hm {

namespace {

constexpr SettingName kChannels[] = {{"red", 0}, {"green", 1}, {"blue", 2}};

} // namespace

void MixerChannelNode::declareChildren(util::xml::NodeFactoryTable& t) { t["mode"] = util::xml::makeNode<StrNode>; }

void MixerChannelNode::resolveSettings(const NodeGraphBuilder&, MixerChannelDef& d, const std::string&) const
{
    d.mode = settingNamed(StrNode::textOf(*this, "mode"), kChannels, 0);
}

} // namespace hm

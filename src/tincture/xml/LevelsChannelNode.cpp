/*
 * Supplies the default knobs of one channel's levels and binds them to the element's children. The
 * four table indices take a clamping path of their own, apart from midtone, which stands in the
 * class's kKnobs.
 */
#include "tincture/xml/LevelsChannelNode.h"

#include "tincture/nodes/filter/defaultKnob.h"
#include "tincture/xml/StrNode.h"
#include "tincture/xml/settingNamed.h"

namespace hm {

namespace {

constexpr SettingName kChannels[] = {{"rgb", 0}, {"red", 1}, {"green", 2}, {"blue", 3}};
// The levels, each an index into the filter's table.
constexpr KnobField<LevelsChannelDef> kLevels[] = {&LevelsChannelDef::inputlight, &LevelsChannelDef::inputdark,
                                                   &LevelsChannelDef::outputlight, &LevelsChannelDef::outputdark};

} // namespace

LevelsChannelDef LevelsChannelNode::defaults()
{
    LevelsChannelDef d;
    d.inputlight = defaultKnob("inputlight", 0, 255, 0, 255, 255);
    d.inputdark = defaultKnob("inputdark", 0, 255, 0, 255, 0);
    d.midtone = defaultKnob("midtone", 0, 10, 0, 10, 1);
    d.outputlight = defaultKnob("outputlight", 0, 255, 0, 255, 255);
    d.outputdark = defaultKnob("outputdark", 0, 255, 0, 255, 0);
    return d;
}

void LevelsChannelNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    t["mode"] = util::xml::makeNode<StrNode>;
    // Child names come from the default knobs, so renaming a level's knob in defaults() renames
    // the element that sets it.
    declareKnobChildren(t, defaults(), kLevels);
}

void LevelsChannelNode::resolveSettings(const NodeGraphBuilder& ngb, LevelsChannelDef& d, const std::string&) const
{
    d.mode = settingNamed(StrNode::textOf(*this, "mode"), kChannels, 0);
    // d must already hold the default knobs, whose range does the clamping: a literal inputlight
    // of 300 becomes 255.
    bindTableKnobs(ngb, *this, d, kLevels);
}

} // namespace hm

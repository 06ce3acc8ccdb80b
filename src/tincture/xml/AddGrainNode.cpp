/*
 * Accepts the two text children of the element while it is read, then turns their text into
 * setting numbers on each build.
 */
#include "tincture/xml/AddGrainNode.h"

#include "tincture/xml/StrNode.h"
#include "tincture/xml/settingNamed.h"

namespace hm {

namespace {

constexpr SettingName kGrainModes[] = {{"monochrome", 0}, {"colored", 1}};
constexpr SettingName kDistributions[] = {{"uniform", 0}, {"gaussian", 1}, {"test1", 2},
                                          {"test2", 3},   {"test3", 4},    {"test4", 5}};

} // namespace

void AddGrainNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    // These keys must equal the names that resolveSettings looks up.
    t["grainmode"] = util::xml::makeNode<StrNode>;
    t["distributionmode"] = util::xml::makeNode<StrNode>;
}

void AddGrainNode::resolveSettings(const NodeGraphBuilder&, AddGrainParams& p) const
{
    // p is the build's own copy, so the element can be built again.
    p.grainMode = settingNamed(StrNode::textOf(*this, "grainmode"), kGrainModes, 0);
    p.distributionMode = settingNamed(StrNode::textOf(*this, "distributionmode"), kDistributions, 0);
}

} // namespace hm

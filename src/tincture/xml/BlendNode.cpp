/*
 * Turns the text of the mode child into the mode number that BlendParams carries into the filter.
 */
#include "tincture/xml/BlendNode.h"

#include "tincture/nodes/filter/BlendMode.h"
#include "tincture/xml/StrNode.h"
#include "tincture/xml/settingNamed.h"

#include <iterator>

namespace hm {

namespace {

// Each number is written out and not taken from the position, so reordering rows is harmless but
// renumbering changes the blend.
constexpr SettingName kModes[] = {
    {"normal", 0},      {"color", 1},        {"colorburn", 2},   {"colordodge", 3}, {"darken", 4},
    {"exclusion", 5},   {"hardlight", 6},    {"hue", 7},         {"lighten", 8},    {"lightness", 9},
    {"linearburn", 10}, {"linearlight", 11}, {"luminosity", 12}, {"multiply", 13},  {"overlay", 14},
    {"pinlight", 15},   {"saturation", 16},  {"screen", 17},     {"softlight", 18}, {"subtract", 19},
    {"difference", 20}, {"vividlight", 21},
};
// Stops compilation when a mode is added without a name here; it compares counts only, not
// numbers.
static_assert(std::size(kModes) == std::size_t(kBlendModeCount));

} // namespace

void BlendNode::declareChildren(util::xml::NodeFactoryTable& t) { t["mode"] = util::xml::makeNode<StrNode>; }

void BlendNode::resolveSettings(const NodeGraphBuilder&, BlendParams& p) const
{
    p.mode = settingNamed(StrNode::textOf(*this, "mode"), kModes, 0);
}

} // namespace hm

#pragma once
// <levelschannel> inside <levels>: the levels of one channel (LevelsChannelDef).
// Children: mode (text: "rgb", "red", "green" or "blue", exactly; any other text or
// none gives rgb), the 8-bit levels inputdark (0 by default), inputlight (255),
// outputdark (0) and outputlight (255), and midtone (0 .. 10, 1 by default).  Literal
// levels are clamped into 0 .. 255, the filter's table; a level bound to a stylet knob
// is clamped by the filter.

#include "tincture/nodes/filter/LevelsChannelDef.h"
#include "tincture/xml/DefinitionElement.h"

#include <string>

namespace hm {

class LevelsChannelNode : public DefinitionElement<LevelsChannelNode, LevelsChannelDef> {
public:
    static constexpr const char* kElementName = "levelschannel";
    static constexpr KnobField<LevelsChannelDef> kKnobs[] = {&LevelsChannelDef::midtone};

    LevelsChannelNode() = default;

    static LevelsChannelDef defaults();
    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, LevelsChannelDef& d, const std::string& where) const;
};

} // namespace hm

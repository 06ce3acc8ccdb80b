#pragma once
// <luts>: the lookup-table definitions a file's stylets share (lut3def, Lut3DefNode).

#include "tincture/xml/ContainerNode.h"

namespace hm {

class LutsNode : public ContainerNode<LutsNode> {
public:
    static constexpr const char* kElementName = "luts";
    LutsNode();
};

} // namespace hm

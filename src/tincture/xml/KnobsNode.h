#pragma once
// <knobs>: the knob definitions of a stylet (number elements).

#include "tincture/xml/ContainerNode.h"

namespace hm {

class KnobsNode : public ContainerNode<KnobsNode> {
public:
    static constexpr const char* kElementName = "knobs";
    KnobsNode();
};

} // namespace hm

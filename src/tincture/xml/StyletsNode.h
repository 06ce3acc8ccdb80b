#pragma once
// <stylets>: the stylets of a file.

#include "tincture/xml/ContainerNode.h"

namespace hm {

class StyletsNode : public ContainerNode<StyletsNode> {
public:
    static constexpr const char* kElementName = "stylets";
    StyletsNode();
};

} // namespace hm

#pragma once
// <info>: the description of a stylet: name, version, tag, category, description (text).

#include "tincture/xml/ContainerNode.h"

namespace hm {

class InfoNode : public ContainerNode<InfoNode> {
public:
    static constexpr const char* kElementName = "info";
    InfoNode();
};

} // namespace hm

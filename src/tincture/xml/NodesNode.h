#pragma once
// <nodes>: the filter elements of a stylet, with in and out.  Each filter element
// class is registered under its kElementName in the table of NodesNode.cpp.

#include "tincture/xml/ContainerNode.h"

namespace hm {

class NodesNode : public ContainerNode<NodesNode> {
public:
    static constexpr const char* kElementName = "nodes";
    NodesNode();
};

} // namespace hm

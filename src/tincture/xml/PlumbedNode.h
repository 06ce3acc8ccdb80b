#pragma once
// An element that takes part in building a stylet's node graph (NodeGraphBuilder):
// phase 1 (pixelNode) creates its pixel node and registers it under its id, phase 2
// (plumb) connects that node to the nodes its source attributes name.  Between the
// two the builder checks sourceRefs: every named id must be registered, a required
// source must be named, a source of a given kind must be of that kind, and the
// sources must not form a cycle.
//
// Threads: the element tree is only read during builds; builds of the same stylet
// may run on several threads at once.

#include "tincture/xml/MyNode.h"

#include <string>
#include <vector>

namespace hm {

class NodeGraphBuilder;
class PixelNode;

class PlumbedNode : public MyNode {
public:
    // What a source must be, when not any node: accepts tells, kind names it.
    struct SourceKind {
        const char* kind = nullptr;
        bool (*accepts)(const PixelNode&) = nullptr;
    };
    // One source attribute as read: its name, the id it names ("" when absent),
    // whether the element needs it and what it must be.
    struct SourceRef {
        std::string attribute;
        std::string id;
        bool required;
        SourceKind kind{};
    };

    virtual void pixelNode(NodeGraphBuilder& ngb) const = 0;
    virtual void plumb(NodeGraphBuilder& ngb) const = 0;
    // The ids this element's node reads from; none by default.
    virtual std::vector<SourceRef> sourceRefs() const { return {}; }
    // The id pixelNode registers its node under; null for an element that registers none.
    virtual const std::string* registeredId() const { return nullptr; }
};

} // namespace hm

#pragma once
// Numbers the nodes of a graph in a context: each node when it is first entered, before
// its sources, so the root comes first and the others follow depth first.

#include "tincture/NodeGraphOnceVisitor.h"

namespace hm {

class NodeEnumerator : public NodeGraphOnceVisitor {
public:
    explicit NodeEnumerator(GraphRunnerContext* ctx) : NodeGraphOnceVisitor(ctx) {}

    using NodeGraphOnceVisitor::enter;
    bool enter(NodeGraph& graph) override;
    // False for a node seen before (neither it nor its sources are walked again).
    bool enter(PixelNode& node) override;
};

} // namespace hm

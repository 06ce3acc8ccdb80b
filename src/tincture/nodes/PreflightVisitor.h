#pragma once
// Preflights every node of a graph once, after all of its sources, so a consumer's
// preflight finds its sources' images.

#include "tincture/NodeGraphOnceVisitor.h"

namespace hm {

class PreflightVisitor : public NodeGraphOnceVisitor {
public:
    explicit PreflightVisitor(GraphRunnerContext* ctx) : NodeGraphOnceVisitor(ctx) {}

    using NodeGraphOnceVisitor::visit;
    void visit(PixelNode& node) override;
};

} // namespace hm

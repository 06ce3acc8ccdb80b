#pragma once
// A visitor that enters (and so visits) every node once, however many consumers share
// it: a node whose address was seen before is not entered again.

#include "tincture/NodeGraphVisitor.h"

#include <boost/unordered_set.hpp>

namespace hm {

class NodeGraphOnceVisitor : public NodeGraphVisitor {
public:
    explicit NodeGraphOnceVisitor(GraphRunnerContext* ctx = nullptr);

    using NodeGraphVisitor::enter;
    // True only the first time the node is entered.
    bool enter(PixelNode& node) override;
    bool enter(const PixelNode& node) override;

protected:
    // Records the node; true when it had not been seen yet.
    bool firstSight(const PixelNode& node);

    boost::unordered_set<const PixelNode*> seen;
};

} // namespace hm

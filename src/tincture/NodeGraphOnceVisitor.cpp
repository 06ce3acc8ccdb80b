/*
 * Nodes are told apart by address alone, and nothing here empties the set, so a second walk skips
 * nodes already seen.
 */
#include "tincture/NodeGraphOnceVisitor.h"

namespace hm {

NodeGraphOnceVisitor::NodeGraphOnceVisitor(GraphRunnerContext* ctx) : NodeGraphVisitor(ctx), seen(11) {}

bool NodeGraphOnceVisitor::firstSight(const PixelNode& node) { return seen.insert(&node).second; }

bool NodeGraphOnceVisitor::enter(PixelNode& node) { return firstSight(node); }

bool NodeGraphOnceVisitor::enter(const PixelNode& node) { return firstSight(node); }

} // namespace hm

/*
 * The default visitor enters every element, does nothing on a visit and follows an edge whose
 * pointer is set. Overriding one overload leaves its const twin at the default, so a visitor meant
 * for both must override both.
 */
#include "tincture/NodeGraphVisitor.h"

#include "tincture/NodeGraph.h"
#include "tincture/PixelNode.h"

namespace hm {

bool NodeGraphVisitor::enter(PixelNode&) { return true; }
bool NodeGraphVisitor::enter(const PixelNode&) { return true; }
bool NodeGraphVisitor::enter(NodeGraph&) { return true; }
bool NodeGraphVisitor::enter(const NodeGraph&) { return true; }

void NodeGraphVisitor::visit(PixelNode&) {}
void NodeGraphVisitor::visit(const PixelNode&) {}
void NodeGraphVisitor::visit(NodeGraph&) {}
void NodeGraphVisitor::visit(const NodeGraph&) {}

bool NodeGraphVisitor::followEdge(const boost::shared_ptr<PixelNode>& node) { return static_cast<bool>(node); }
bool NodeGraphVisitor::followEdge(const boost::shared_ptr<const PixelNode>& node) { return static_cast<bool>(node); }

} // namespace hm

/*
 * Runs a visited node's preflight in the visitor's context, which must not be null.
 */
#include "tincture/nodes/PreflightVisitor.h"

#include "tincture/PixelNode.h"
#include "tincture/nodes/GraphRunnerContext.h"

namespace hm {

void PreflightVisitor::visit(PixelNode& node) { node.preflight(*ctx_); }

} // namespace hm

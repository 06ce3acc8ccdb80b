/*
 * Logs each graph and node entered, and has the context establish a node's id only when
 * firstSight() accepts the node.
 */
#include "tincture/nodes/NodeEnumerator.h"

#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

using logging::formatPointer;

namespace {
} // namespace

bool NodeEnumerator::enter(NodeGraph& graph)
{
    HM_LOG(ENG_NOTICE, "NodeEnumerator::enter NodeGraph ", graph);
    return true;
}

bool NodeEnumerator::enter(PixelNode& node)
{
    HM_LOG(ENG_NOTICE, "NodeEnumerator::enter PixelNode ", node);
    if (!firstSight(node))
        return false;
    // ctx_ is used without a null test, so this visitor needs a run context.
    ctx_->establishNodeId(node);
    return true;
}

} // namespace hm

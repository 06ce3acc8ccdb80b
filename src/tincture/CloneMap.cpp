/*
 * Looks up a node's clone, making it on the first request.
 */
#include "tincture/CloneMap.h"

#include "tincture/PixelNode.h"

namespace hm {

PixelNodePtr CloneMap::cloneOf(const ConstPixelNodePtr& node)
{
    if (!node)
        return {};
    auto found = clones_.find(node.get());
    if (found != clones_.end())
        return found->second;
    PixelNodePtr clone = node->doClone(*this);
    // Recorded after doClone returns, so a throw leaves no entry.
    clones_.emplace(node.get(), clone);
    return clone;
}

} // namespace hm

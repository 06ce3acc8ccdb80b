#pragma once
// The output tile of a node that produces no pixels (a histogram, a table provider):
// tile `id` of the node's image with no pixel memory and a row stride of 0.  It exists
// only so that the graph runner can record the tile done and release the tasks waiting
// for it; nobody reads pixels from it.  A node without an image (not preflighted) fails.
// Any worker.

#include "tincture/Image.h"
#include "tincture/PixelNode.h"
#include "tincture/RefTile.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

inline TilePtr pixelFreeTile(GraphRunnerContext& ctx, const PixelNode& node, TileId id)
{
    HM_LOG(FILTER_NOTICE, node.typeName(), " \"", node.id(), "\" doTileFrom ", id);
    const ImagePtr image = ctx.getImage(node);
    HM_ASSERT_F(image, " (%s \"%s\" was not preflighted)", node.typeName().c_str(), node.id().c_str());
    return TilePtr(new RefTile(id, image->tileBounds(id.index()), image->colorMode(), nullptr, 0));
}

} // namespace hm

/*
 * Puts an existing image into a graph as a leaf. The preflight method makes a view over the
 * image's full bounds and stores it in the run context under this node; doIdentifySourceTiles
 * reads that view back, so it has to come after preflight in the same run. Bounds and colour mode
 * come straight from the image and need no preflight.
 */
#include "tincture/nodes/filter/ImageNode.h"

#include "tincture/nodes/GraphRunnerContext.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <ostream>
#include <stdexcept>

namespace hm {

using logging::formatPointer;

namespace {

// Runs inside the constructor's initializer list, so a bad image throws before the node exists and
// the other methods can dereference the image unchecked.
ImagePtr requireSamples(ImagePtr image)
{
    // The node's tiles are windows into the samples; without them there is nothing to serve.
    if (!image)
        throw std::invalid_argument("ImageNode needs an image");
    if (!image->samples())
        throw std::invalid_argument("ImageNode needs an image that holds samples");
    return image;
}
} // namespace

ImageNode::ImageNode(ImagePtr img) : image(requireSamples(std::move(img))), id_("ImageNode")
{
    HM_LOG(FILTER_DEBUG, "ImageNode::ctor ", formatPointer(this));
}

ImageNode::~ImageNode() { HM_LOG(FILTER_DEBUG, "ImageNode::dtor ", formatPointer(this)); }

void ImageNode::print(std::ostream& os) const
{
    os << "ImageNode @" << formatPointer(this) << " (\"" << formatPointer(image.get()) << "\")";
}

void ImageNode::printDotEdges(std::ostream&) const {}

PixelNodePtr ImageNode::doClone(CloneMap&) const { return boost::make_shared<ImageNode>(image); }

const Rect& ImageNode::bounds(GraphRunnerContext&) const { return image->bounds(); }

const ColorMode& ImageNode::colorMode(GraphRunnerContext&) const { return image->colorMode(); }

TileDependencyGraph ImageNode::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    HM_LOG(UTIL_NOTICE, "ImageNode::identifySourceTiles");
    const int own = nodeId(ctx);
    const ImagePtr view = doImageFrom(ctx);
    HM_ASSERT_F(view, " (ImageNode %p was not preflighted)", static_cast<const void*>(this));
    TileDependencyGraph graph;
    const int tiles = view->tileCount();
    // Indexing alone inserts the entry, with an empty source set: a view of 4 tiles gives ids 0 to
    // 3, none waiting for another tile.
    for (int i = 0; i < tiles; ++i)
        graph[TileId(own, i)];
    return graph;
}

void ImageNode::tileDoneFrom(GraphRunnerContext&, TileId) const {}

void ImageNode::preflight(GraphRunnerContext& ctx) const
{
    HM_LOG(UTIL_INFO, "ImageNode::preflight ", formatPointer(this), " ", formatPointer(image.get()));
    const ImagePtr view = image->subImage(image->bounds(), {1, 1});
    // Marks every tile done before the view is registered, since neither run nor tileDoneFrom
    // would count them later.
    view->tilesDone(-1);
    ctx.setImage(*this, view);
}

void ImageNode::run(GraphRunnerContext&, const TilePtr&, TileSources&) const {}

} // namespace hm

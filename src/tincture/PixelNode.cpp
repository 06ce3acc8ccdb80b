/*
 * Supplies the default behaviour that the classes of graph nodes inherit. Walks enter through
 * accept or acceptConst, and nodes with sources pass them on edge by edge through acceptSource.
 * During a run the tile, tile-number and byte-size queries go through requireImage and the virtual
 * doImageFrom to the image that the context holds for this node, so they need an image registered
 * by preflight or supplied by an override. The node itself is only read.
 */
#include "tincture/PixelNode.h"

#include "tincture/CloneMap.h"
#include "tincture/Image.h"
#include "tincture/NodeGraphVisitor.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/regex.hpp>

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace hm {

using logging::formatPointer;

namespace {

// The image registered for node in ctx, if any; asks nothing of the node.
Image* registeredImage(GraphRunnerContext& ctx, const PixelNode& node)
{
    // A node without a number in ctx gives null here, and boundsOf and colorModeOf then fall back
    // to the node's own answer.
    return ctx.hasNodeId(node) ? ctx.getImage(node).get() : nullptr;
}

} // namespace

PixelNode::PixelNode() { HM_LOG(FILTER_DEBUG, "PixelNode::ctor ", formatPointer(this)); }

PixelNode::~PixelNode() { HM_LOG(FILTER_DEBUG, "PixelNode::dtor ", formatPointer(this)); }

void PixelNode::accept(NodeGraphVisitor& visitor)
{
    if (visitor.enter(*this))
        visitor.visit(*this);
}

void PixelNode::acceptConst(NodeGraphVisitor& visitor) const
{
    if (visitor.enter(*this))
        visitor.visit(*this);
}

void PixelNode::acceptSource(NodeGraphVisitor& visitor, const ConstPixelNodePtr& source)
{
    // Walks change only the visitor, never the node: the mutable view is the walk's.
    if (visitor.followEdge(source))
        boost::const_pointer_cast<PixelNode>(source)->accept(visitor);
}

const Rect& PixelNode::boundsOf(GraphRunnerContext& ctx, const PixelNode& source)
{
    // The context holds the image until the run ends, so its bounds outlive this call.
    if (const Image* image = registeredImage(ctx, source))
        return image->bounds();
    return source.bounds(ctx);
}

const ColorMode& PixelNode::colorModeOf(GraphRunnerContext& ctx, const PixelNode& source)
{
    if (const Image* image = registeredImage(ctx, source))
        return image->colorMode();
    return source.colorMode(ctx);
}

ImagePtr PixelNode::doImageFrom(GraphRunnerContext& ctx) const
{
    ImagePtr image = ctx.getImage(*this);
    if (!image)
        HM_LOG(FILTER_WARNING, "PixelNode::doImageFrom found no image for ", typeName(), " \"", id(), "\"");
    return image;
}

TileDependencyGraph PixelNode::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_EMERGENCY, "PixelNode::doIdentifySourceTiles ", formatPointer(this), " ", typeName(), " \"", id(),
           "\" id=", nodeId(ctx));
    try {
        // The image itself is not used: the lookup is made for the messages it may give, and the
        // answer is an empty graph whether or not an image is found.
        doImageFrom(ctx);
    } catch (const std::out_of_range&) {
        std::cout << "no image for " << typeName() << " " << id() << std::endl;
    }
    return {};
}

std::uint16_t PixelNode::nodeId(GraphRunnerContext& ctx) const { return ctx.nodeIdFor(*this); }

ImagePtr PixelNode::requireImage(GraphRunnerContext& ctx) const
{
    ImagePtr image = doImageFrom(ctx);
    // The callers dereference the result without a check of their own, so a missing image must end
    // here.
    HM_FATAL_ASSERT(image);
    return image;
}

TilePtr PixelNode::doTileFrom(GraphRunnerContext& ctx, TileId tileId) const
{
    HM_LOG(FILTER_INFO, typeName(), " \"", id(), "\" doTileFrom ", tileId);
    return requireImage(ctx)->imageTileFor(ctx.pixelPool(), tileId);
}

std::vector<int> PixelNode::doTileNumsForBoundsFrom(GraphRunnerContext& ctx, const Rect& r) const
{
    HM_LOG(FILTER_INFO, typeName(), " \"", id(), "\" doTileNumsForBoundsFrom ", r);
    return requireImage(ctx)->tileNumsForBounds(r);
}

void PixelNode::tileDoneFrom(GraphRunnerContext& ctx, TileId tileId) const { requireImage(ctx)->tileDone(tileId); }

std::int64_t PixelNode::bytesPerTileFrom(GraphRunnerContext& ctx) const { return requireImage(ctx)->bytesPerTile(); }

PixelNodePtr PixelNode::clone() const
{
    // The map lives for one call. Within it a source reached along two paths is copied once; a
    // second call starts with an empty map and makes a separate set of nodes.
    CloneMap map;
    PixelNodePtr copy = doClone(map);
    HM_LOG(FILTER_NOTICE, "PixelNode::clone ", formatPointer(this), " -> ", formatPointer(copy.get()));
    return copy;
}

std::string PixelNode::dotId() const
{
    std::ostringstream os;
    os << "N" << static_cast<const void*>(this);
    return os.str();
}

std::string PixelNode::dotLabel() const
{
    // The back-reference wants the whole first element again, followed by a dot: "a/a.b" becomes
    // "b", while "a/ab.c" stays as it is. The static expression is compiled once, on first use.
    static const boost::regex repeatedPrefix("^([^/]+)/\\1\\.");
    return boost::regex_replace(id(), repeatedPrefix, "");
}

std::ostream& operator<<(std::ostream& os, const PixelNode& node)
{
    return os << node.typeName() << " \"" << node.id() << "\" " << static_cast<const void*>(&node);
}

} // namespace hm

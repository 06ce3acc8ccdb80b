/*
 * Presents one picture file as a source node whose bounds, colour mode and tile count are those of
 * its decoded image. preflight makes a FileReaderContext, whose load decodes the file and
 * registers the image in the run context; the other queries then look that image up. They
 * therefore need a finished preflight in the same context.
 */
#include "tincture/nodes/FileReader.h"

#include "tincture/Image.h"
#include "tincture/nodes/FileReaderContext.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/Assert.h"
#include "util/PathHelper.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/any.hpp>
#include <boost/make_shared.hpp>

#include <ostream>

namespace hm {

using logging::formatPointer;

namespace {

const std::string& typeNameText()
{
    static const std::string name = "FileReader";
    return name;
}

// The lookup asserts if the node has no number in ctx; a numbered node without an image gives
// null, which the assertion here reports with the path.
ImagePtr registeredImage(GraphRunnerContext& ctx, const FileReader& node)
{
    ImagePtr image = ctx.getImage(node);
    HM_ASSERT_F(image, " FileReader \"%s\" has not been preflighted", node.path.c_str());
    return image;
}
} // namespace

FileReader::FileReader(const std::string& p) : path(p) { HM_LOG(UTIL_INFO, "FileReader::ctor ", formatPointer(this)); }

FileReader::~FileReader() { HM_LOG(UTIL_INFO, "FileReader::dtor ", formatPointer(this)); }

void FileReader::print(std::ostream& os) const { os << "FileReader(\"" << path << "\")"; }

void FileReader::printDotEdges(std::ostream&) const {}

std::string FileReader::typeName() const { return typeNameText(); }

// The clone is a new node with the same path and does not touch the map. A run context knows nodes
// by address, so the clone needs its own number and preflight.
PixelNodePtr FileReader::doClone(CloneMap&) const { return makeFileReader(path); }

// The context keeps the image, so the reference outlives the local pointer.
const Rect& FileReader::bounds(GraphRunnerContext& ctx) const { return registeredImage(ctx, *this)->bounds(); }

const ColorMode& FileReader::colorMode(GraphRunnerContext& ctx) const
{
    return registeredImage(ctx, *this)->colorMode();
}

// For node 5 with an image of 3 tiles this gives tiles 0, 1 and 2 of node 5, each with empty
// dependencies, so none waits for another tile.
TileDependencyGraph FileReader::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    HM_LOG(UTIL_NOTICE, "FileReader::identifySourceTiles");
    TileDependencyGraph graph;
    const int node = nodeId(ctx);
    const int count = registeredImage(ctx, *this)->tileCount();
    for (int i = 0; i < count; ++i)
        graph.insert(TileId(node, i), TileDependencies());
    return graph;
}

void FileReader::preflight(GraphRunnerContext& ctx) const
{
    HM_LOG(UTIL_NOTICE, "FileReader::preflight ", path);
    // The context holds plain pointers to this node and to ctx, so both must be alive while load
    // runs. An exception from load skips remember.
    auto context = boost::make_shared<FileReaderContext>(PathHelper::widen(path), this, &ctx);
    context->load();
    ctx.remember(*this, boost::any(context));
}

void FileReader::run(GraphRunnerContext&, const TilePtr&, TileSources&) const {}

PixelNodePtr makeFileReader(const std::string& path) { return boost::make_shared<FileReader>(path); }

} // namespace hm

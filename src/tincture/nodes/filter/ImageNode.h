#pragma once
// The source node over an image already in memory (the opened photo, the thumbnail
// source): it serves the image's own samples to a graph and computes nothing.  Its
// tiles are windows into the image and are ready before the first tile task runs.
//
// Each run works on its own view of the image, so runs never touch the image's own
// done-tile counter.  The image's owner keeps its samples unchanged while a run reads
// them.  Immutable after construction; the threads are those of PixelNode.

#include "tincture/Image.h"
#include "tincture/ImagePtr.h"
#include "tincture/PixelNode.h"

#include <string>

namespace hm {

class ImageNode : public PixelNode {
public:
    // The image must be set and hold samples (std::invalid_argument otherwise).
    explicit ImageNode(ImagePtr image);
    ~ImageNode() override;

    // "ImageNode @" address " (\"" image address "\")"
    void print(std::ostream& os) const override;
    void printDotEdges(std::ostream& os) const override;
    std::string id() const override { return id_; }
    std::string typeName() const override { return "ImageNode"; }
    // A new node over the same image.
    PixelNodePtr doClone(CloneMap& map) const override;

    const Rect& bounds(GraphRunnerContext& ctx) const override;
    const ColorMode& colorMode(GraphRunnerContext& ctx) const override;
    // Every tile of the run's view, each with no sources.
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    // Nothing: preflight counted every tile of the view done.
    void tileDoneFrom(GraphRunnerContext& ctx, TileId id) const override;
    // Registers a view of the image (tile multiplier 1x1, every tile done) as the node's
    // image in the run.
    void preflight(GraphRunnerContext& ctx) const override;
    // Nothing: the tiles already hold the image's pixels.
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    const ImagePtr image;

private:
    const std::string id_;
};

} // namespace hm

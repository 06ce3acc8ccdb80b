#pragma once
// The source node that turns one JPEG, PNG or TIFF file into the run's image.  The whole
// file is decoded during the preflight (on the thread that prepares the run) straight
// into an image registered for the node; its tiles then need no sources and run does
// nothing, because their pixels are in place before any tile task starts.
//
// The node keeps only its path, so one node serves many runs.  Decoding errors leave
// preflight as exceptions; the file is never modified.

#include "tincture/PixelNode.h"

#include <string>

namespace hm {

class FileReader : public PixelNode {
public:
    explicit FileReader(const std::string& path);
    ~FileReader() override;

    // FileReader("path")
    void print(std::ostream& os) const override;
    void printDotEdges(std::ostream& os) const override;
    std::string id() const override { return path; }
    std::string typeName() const override;
    PixelNodePtr doClone(CloneMap& map) const override;

    // Of the node's image in ctx, which preflight has registered.
    const Rect& bounds(GraphRunnerContext& ctx) const override;
    const ColorMode& colorMode(GraphRunnerContext& ctx) const override;
    // One record without sources per tile of the node's image.
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    // Decodes the file (FileReaderContext::load) and remembers the context as the
    // node's memento; a failure remembers nothing.
    void preflight(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    std::string dotId() const override { return path; }
    std::string dotLabel() const override { return path; }

    const std::string path;
};

PixelNodePtr makeFileReader(const std::string& path);

} // namespace hm

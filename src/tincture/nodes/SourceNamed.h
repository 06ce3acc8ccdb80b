#pragma once
// Stands for the node that the run's context has registered under `name`: a graph can
// refer to an input by name, and the run resolves it while it walks the graph.
//
// Its number, bounds, colour mode, image and tiles are those of the named node, so its
// consumers wait for that node's tiles and no tile is ever computed for the SourceNamed
// itself.  A visitor without a run context walks it without the named node.  A name
// that is not registered fails the context's lookup (std::logic_error).

#include "tincture/PixelNode.h"

#include <string>

namespace hm {

class SourceNamed : public PixelNode {
public:
    explicit SourceNamed(std::string name);
    ~SourceNamed() override;

    void accept(NodeGraphVisitor& visitor) override;
    void acceptConst(NodeGraphVisitor& visitor) const override;

    void print(std::ostream& os) const override;
    void printDotEdges(std::ostream& os) const override;
    std::string id() const override { return name; }
    std::string typeName() const override { return "SourceNamed"; }
    PixelNodePtr doClone(CloneMap& map) const override;

    const Rect& bounds(GraphRunnerContext& ctx) const override;
    const ColorMode& colorMode(GraphRunnerContext& ctx) const override;
    ImagePtr doImageFrom(GraphRunnerContext& ctx) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    std::uint16_t nodeId(GraphRunnerContext& ctx) const override;
    std::vector<int> doTileNumsForBoundsFrom(GraphRunnerContext& ctx, const Rect& r) const override;

    // The named node is preflighted on its own; nothing to do.
    void preflight(GraphRunnerContext& ctx) const override;
    // No tile is ever computed for a SourceNamed.
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // "N" address "_" name; the label is the name.
    std::string dotId() const override;
    std::string dotLabel() const override { return name; }

    const std::string name;

private:
    PixelNodePtr named(GraphRunnerContext& ctx) const;
};

PixelNodePtr makeSourceNamed(const std::string& name);

} // namespace hm

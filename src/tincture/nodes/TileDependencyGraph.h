#pragma once
// The per-run map from TileId to TileDependencies: what every output tile of every
// node needs and who waits for it.  Built on one thread before any tile runs (build),
// its shape is fixed afterwards; during the run only the records' own atomics and
// their tiles' task-owned fields change.

#include "tincture/NodeGraphOnceVisitor.h"
#include "tincture/TileId.h"
#include "tincture/nodes/TileDependencies.h"

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace hm {

class GraphRunnerContext;
class NodeGraph;
class PixelNode;

class TileDependencyGraph {
public:
    using Map = boost::unordered_map<TileId, TileDependencies, std::hash<TileId>>;

    // Walks a node graph once, sources before consumers, and inserts every node's
    // identified tiles into the target graph.
    class Builder : public NodeGraphOnceVisitor {
    public:
        Builder(GraphRunnerContext* ctx, TileDependencyGraph* target);
        using NodeGraphOnceVisitor::enter;
        using NodeGraphOnceVisitor::visit;
        bool enter(NodeGraph& graph) override;
        // Not supported: throws "UNIMPLEMENTED".
        bool enter(const PixelNode& node) override;
        void visit(PixelNode& node) override;

    private:
        TileDependencyGraph* target_;
        std::string graphName_;
    };

    // The record of an id that must be present (throws std::out_of_range otherwise).
    TileDependencies& at(TileId id);
    const TileDependencies& at(TileId id) const;
    // The record, created empty when missing.
    TileDependencies& operator[](TileId id) { return map_[id]; }
    // Adds a copy unless the id is present; a present record is left unchanged.
    void insert(TileId id, const TileDependencies& record);
    // Adds the sources of each of other's records to this graph's record of that id.
    void merge(const TileDependencyGraph& other);
    // The ids with no missing source, by tile index (image order), then node.
    std::vector<TileId> initiallyReady() const;
    // Fills this graph from every node of `graph` and links the waiters.  Source
    // entries without a record (missing edges) are written to standard error and then
    // fail the build (std::logic_error): their tiles could never run.
    void build(GraphRunnerContext& ctx, NodeGraph& graph);

    bool contains(TileId id) const { return map_.find(id) != map_.end(); }
    std::size_t size() const noexcept { return map_.size(); }
    bool empty() const noexcept { return map_.empty(); }
    Map::iterator begin() { return map_.begin(); }
    Map::iterator end() { return map_.end(); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }

    // "[3'0] { sources {[2'0] [2'1]} waiters {[4'0]} }", entries separated by a blank.
    void formatTileDependencyGraph(std::ostream& os) const;

private:
    Map map_;
};

// For nodes whose output tile needs the source tiles under the same rectangle: every
// tile of node's image gets the tiles of each set source that cover its rectangle.
// A node without set sources gets no records.
TileDependencyGraph identifySimpleSourceTiles(GraphRunnerContext& ctx, const PixelNode& node,
                                              const boost::shared_ptr<const PixelNode>* sources, std::size_t count);

} // namespace hm

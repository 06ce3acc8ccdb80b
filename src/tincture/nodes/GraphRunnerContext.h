#pragma once
// Everything that belongs to one run of one node graph: the number of every node, the
// image and per-run state object (memento) of every node, the named sources, the tile
// dependency graph, the full source image size, the frozen and cancelled flags.
//
// Two phases.  Preparation: one thread at a time (the creator, then the worker of the
// GraphRunnerTask) numbers the nodes, preflights them (images, mementos), builds the
// tile graph and freezes the context.  Running: after freeze the tables are only read,
// by any number of workers at once (nodeFor, tileFor, taskFor, getImage, memento,
// tileReady).  Mutators assert not frozen, running-phase operations assert frozen.
// cancel, isCancelled, isFrozen, progress and the full image size may be called from
// any thread at any time; progress reports nothing until the context is frozen.
//
// Held through boost::intrusive_ptr; the GraphRunnerTask, the creator and every tile
// task hold one.  Failed checks throw std::logic_error; an index outside a table
// throws std::out_of_range.

#include "tincture/ColorMode.h"
#include "tincture/Image.h"
#include "tincture/ImagePtr.h"
#include "tincture/IntrusivePointee.h"
#include "tincture/PixelNode.h"
#include "tincture/Point.h"
#include "tincture/Rect.h"
#include "tincture/Tile.h"
#include "tincture/TileId.h"
#include "tincture/nodes/TileDependencyGraph.h"

#include <boost/any.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hm {

class NodeGraph;
class PixelPool;
class TileTask;

class GraphRunnerContext : public IntrusivePointee<GraphRunnerContext> {
public:
    using TileTaskPtr = boost::shared_ptr<TileTask>;

    explicit GraphRunnerContext(PixelPool& pixelPool);
    ~GraphRunnerContext() override;
    GraphRunnerContext(const GraphRunnerContext&) = delete;
    GraphRunnerContext& operator=(const GraphRunnerContext&) = delete;

    // ---- preparation phase (one thread) ----
    // Numbers every node of the graph, root first, sources depth first.
    void enumerateNodes(NodeGraph& graph);
    // Preflights every node once, after its sources.
    void preflight(NodeGraph& graph);
    // Fills the tile graph from every node's source-tile needs.  A node's image without
    // samples, whose tiles hold pixels, is stored whole when one consumer tile needs several of its tiles and at
    // least 1 / kWideGatherShare of them: those tiles are then held nearly all at once
    // anyway, and the consumer reads them in place instead of gathering a copy.  The
    // storage is taken when the node's first tile is made and goes back to the pool
    // when the last tile that reads it is done; a tile that reads several of its tiles
    // starts only once the whole image is done.  So a chain of such nodes holds two of
    // their images at a time (the one read and the one written), never all of them.
    void buildTileGraph(NodeGraph& graph);
    // Whether the node's image is stored whole while the run goes (after buildTileGraph).
    bool storesWhole(const PixelNode& node) const;
    // Whether some tile of the built graph needs several tiles of one source (a margin
    // around it).  Read once the graph is built.
    bool tilesGatherNeighbours() const noexcept { return gathersNeighbours_; }
    // The node's number, given at first sight (1, 2, ...); grows the tables.
    std::uint16_t establishNodeId(PixelNode& node);
    // Registers the node's image; a second one fails.
    void setImage(const PixelNode& node, const ImagePtr& image);
    // The node's image, made (without samples) over bounds and colour mode when
    // missing; an existing one must match the node and gets the tile multiplier.
    ImagePtr imageFor(const PixelNode& node, const Rect& bounds, const ColorMode& colorMode, Point tileMultiplier);
    // Makes the caller's image the node's image (numbering the node when needed); an
    // existing image must have the same bounds and hands over its tile multiplier.
    void setResultImage(PixelNode& node, const ImagePtr& image);
    // Stores the node's per-run state, replacing an earlier one.
    void remember(const PixelNode& node, boost::any memento);
    // Registers a source under a name for SourceNamed nodes; the first one stays.
    void namedSource(const std::string& name, const PixelNodePtr& source);
    // A picture of this colour mode is carried up to 16 bits for a look (ToDepth's
    // preflight says so, before the look's own nodes are preflighted).
    void pictureCarriedUp(const ColorMode& mode) noexcept;
    // Whether every picture carried up so far was 8-bit: the looks' results then go back
    // to 8 bits, so a filter that ranks levels may rank the 8-bit ones and be as exact.
    bool picturesAre8Bit() const noexcept { return pictures8Bit_ == 1; }
    void freeze();

    // ---- both phases ----
    // The node's number; fails for a node never numbered.
    std::uint16_t nodeIdFor(const PixelNode& node) const;
    bool hasNodeId(const PixelNode& node) const { return nodeIds.find(&node) != nodeIds.end(); }
    // The node's image; null when it has a number but no image.
    ImagePtr getImage(const PixelNode& node) const;
    // A copy of the node's memento; empty when it remembered nothing.  Read-only once
    // the preflight is over, so any worker may read it.
    boost::any memento(const PixelNode& node) const;
    PixelNodePtr getNamedSource(const std::string& name) const;
    void setFullImageSize(std::int32_t width, std::int32_t height) noexcept;
    std::pair<std::int32_t, std::int32_t> fullImageSize() const noexcept;
    // (tile count, tiles done) of every node with an image, in node-number order.
    // Any thread, any time: empty until the context is frozen.
    std::vector<std::pair<int, int>> progress() const;
    PixelPool& pixelPool() const noexcept { return *pixelPool_; }

    // ---- running phase (any worker) ----
    // The node of the TileId's node part; fatal when that node no longer exists.
    PixelNodePtr nodeFor(TileId id) const;
    // The output tile of the TileId (the node's first one takes a whole image's storage).
    TilePtr tileFor(TileId id);
    // A new tile task for the TileId, or null once cancelled.
    TileTaskPtr taskFor(TileId id);
    // The tile has been computed by `finished`: releases its sources (and the whole
    // images that no tile reads any more), counts it, hands it to its waiters and forks
    // the tasks it made ready as parts of `finished`, which is done once they are
    // (TileTask).  Nothing is forked once the run is cancelled.
    void tileReady(TileId id, TileTask& finished);
    void gatherWaitingTasks(TileId id, std::vector<TileTaskPtr>& tasks);
    // Forks the tasks on the calling worker as parts of `releaser`.
    void runWaitingTasks(std::vector<TileTaskPtr>& tasks, TileTask& releaser);

    // Stops new tile tasks from being made; any thread, no way back.
    void cancel();
    bool isCancelled() const noexcept { return cancelled.load(std::memory_order_acquire) != 0; }
    bool isFrozen() const noexcept { return frozen.load(std::memory_order_acquire); }

    TileDependencyGraph& tileGraph() noexcept { return tileGraph_; }
    const TileDependencyGraph& tileGraph() const noexcept { return tileGraph_; }
    // Records of the tile graph that have been completed so far.
    std::size_t tilesCompleted() const noexcept { return tilesCompleted_.load(std::memory_order_acquire); }
    // Number of node slots (element 0 is never a node).
    std::size_t nodeCount() const noexcept { return nodes.size(); }

    // The first tiles of a run that no neighbours hold back: forked and unfinished at
    // a time.
    static constexpr std::size_t kForkChunk = 256;
    static constexpr int kWideGatherShare = 8;

private:
    // A node's image stored whole: its storage is taken once, by the node's first tile,
    // and given back when the tiles that read the image are all done.  The tiles that
    // read several of its tiles wait for all of them (a gate in their records): were
    // they to start as soon as their own sources are there, the run would go deep
    // along a chain of such nodes and hold many of their images at once.
    struct WholeImage {
        // Taken once, under the lock; a refused take leaves it untaken for the next tile.
        // (Not std::call_once: a throwing callable leaves some once flags set for good.)
        std::mutex takeLock;
        std::atomic<bool> taken{false};
        std::atomic<std::int64_t> readsLeft{0};
        std::atomic<std::int64_t> tilesLeft{0};
        std::vector<TileId> gated;
    };

    void backWidelyGatheredImages();
    void releaseImagesRead(const TileDependencies& deps);
    void checkSourceNamed(const PixelNode& node) const;
    void assertNotFrozen() const;

    std::atomic<bool> frozen{false};
    std::atomic<std::int32_t> cancelled{0};
    bool gathersNeighbours_ = false;
    // 0 no picture carried up yet, 1 only 8-bit ones, -1 some other.
    int pictures8Bit_ = 0;
    PixelPool* pixelPool_;
    TileDependencyGraph tileGraph_;
    boost::unordered_map<const PixelNode*, std::int32_t> nodeIds;
    std::vector<ImagePtr> images;
    std::vector<boost::weak_ptr<PixelNode>> nodes;
    std::vector<boost::any> mementos;
    std::map<std::string, PixelNodePtr> namedSources;
    std::atomic<std::int32_t> fullWidth_{0};
    std::atomic<std::int32_t> fullHeight_{0};
    std::atomic<std::size_t> tilesCompleted_{0};
    // By node number; null where the node's image is not stored whole.
    std::vector<std::unique_ptr<WholeImage>> wholeImages_;
};

using GraphRunnerContextPtr = boost::intrusive_ptr<GraphRunnerContext>;

// The address, for log lines.
std::ostream& operator<<(std::ostream& os, const GraphRunnerContext& ctx);

} // namespace hm

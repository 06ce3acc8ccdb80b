/*
 * Holds the tables of one run and finds which tiles can be computed next. Preparation numbers the
 * nodes, and the numbers index the images, mementos and whole-image records, so a node must be
 * numbered before an image or memento is stored for it, and the tile graph built before freeze.
 * After freeze, workers read these tables without a lock. When a tile is done, tileReady passes it
 * to the records waiting for it, makes tasks of those that became ready and lets the finished task
 * fork them. A cancel flag tested along that path stops new tasks.
 */
#include "tincture/nodes/GraphRunnerContext.h"

#include "tincture/NodeGraph.h"
#include "tincture/TileTask.h"
#include "tincture/nodes/NodeEnumerator.h"
#include "tincture/nodes/PreflightVisitor.h"
#include "tincture/nodes/SourceNamed.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <stdexcept>

namespace hm {

using logging::formatPointer;

namespace {

// Checked access that throws std::out_of_range for a bad index. The return type follows the table,
// so a const table gives a const element.
template <class V>
auto& element(V& table, std::size_t i)
{
    if (i >= table.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return table[i];
}
} // namespace

GraphRunnerContext::GraphRunnerContext(PixelPool& pixelPool) : pixelPool_(&pixelPool), nodeIds(11)
{
    // Entry 0 stays blank, so the first node gets number 1. Looking up node 0 finds an empty weak
    // pointer and fails the assertion in nodeFor.
    nodes.emplace_back();
    HM_LOG(ENG_NOTICE, "GraphRunnerContext::ctor ", formatPointer(this));
}

GraphRunnerContext::~GraphRunnerContext()
{
    HM_LOG(ENG_NOTICE, "GraphRunnerContext::dtor ", formatPointer(this));
    namedSources.clear();
    mementos.clear();
    nodes.clear();
    images.clear();
    nodeIds.clear();
}

// Called by the methods that change the tables: workers read them without a lock after the freeze,
// so a late change would race with them.
void GraphRunnerContext::assertNotFrozen() const
{
    if (isFrozen())
        util::throwAssert("!frozen", __FILE__, __LINE__);
}

// ---- preparation ----

void GraphRunnerContext::enumerateNodes(NodeGraph& graph)
{
    HM_LOG(ENG_WARNING, "GraphRunnerContext::enumerateNodes ", graph);
    NodeEnumerator enumerator(this);
    graph.accept(enumerator);
}

void GraphRunnerContext::preflight(NodeGraph& graph)
{
    HM_LOG(ENG_WARNING, "GraphRunnerContext::preflight ", graph);
    PreflightVisitor visitor(this);
    graph.accept(visitor);
}

void GraphRunnerContext::buildTileGraph(NodeGraph& graph)
{
    assertNotFrozen();
    HM_LOG(ENG_WARNING, "GraphRunnerContext::buildTileGraph ", graph);
    tileGraph_.build(*this, graph);
    // Runs on the complete graph, because the counts need the sources of each consumer tile, and
    // before the freeze, because it adds gates to the records.
    backWidelyGatheredImages();
}

// Chooses the images to store in one piece and makes their wide readers wait for the whole image.
// The first pass over the graph counts tiles and reads per node, the loop over the images decides,
// and the second pass adds the gates.
void GraphRunnerContext::backWidelyGatheredImages()
{
    // The most tiles of each node that one consumer tile needs, and the tiles that
    // read each node's tiles, a tile counted once for every tile of the node it reads.
    std::vector<int> widest(images.size(), 0);
    std::vector<std::int64_t> reads(images.size(), 0);
    std::vector<std::int64_t> tiles(images.size(), 0);
    for (const auto& [id, record] : tileGraph_) {
        if (std::size_t(id.node()) < tiles.size())
            ++tiles[std::size_t(id.node())];
        // Counted afresh for each consumer tile. If one tile reads 9 tiles of node 4 and another
        // reads 1, node 4 ends with a widest of 9 and 10 reads.
        boost::unordered_map<int, int> perNode;
        for (const TileSource& s : record.sources().entries())
            ++perNode[s.tileId.node()];
        for (const auto& [node, count] : perNode)
            if (std::size_t(node) < widest.size()) {
                widest[std::size_t(node)] = std::max(widest[std::size_t(node)], count);
                reads[std::size_t(node)] += count;
            }
    }
    // True as soon as one consumer tile needs two or more tiles of the same node, whether or not
    // an image is then stored whole.
    gathersNeighbours_ = std::any_of(widest.begin(), widest.end(), [](int n) { return n > 1; });
    // Cleared before the resize so that no record of an earlier build survives; the new entries
    // are null, which means not stored whole.
    wholeImages_.clear();
    wholeImages_.resize(images.size());
    for (std::size_t node = 0; node < images.size(); ++node) {
        const ImagePtr& image = images[node];
        // Skips a node without an image, an image that already has samples, a node without tiles
        // in the graph and one that is read too narrowly. With 20 tiles and a widest of 5, the
        // image is stored whole only if kWideGatherShare is at least 4, since 5 * 4 is not below
        // 20.
        if (!image || image->samples() || tiles[node] == 0 || widest[node] < 2 ||
            widest[node] * kWideGatherShare < image->tileCount())
            continue;
        // Tiles without pixels (a histogram's) have nothing to store.
        if (const PixelNodePtr n = nodes[node].lock(); n && !n->holdsPixels())
            continue;
        HM_LOG(ENG_NOTICE, "GraphRunnerContext ", formatPointer(this), " node ", node, ": a consumer tile needs ",
               widest[node], " of its ", image->tileCount(), " tiles; the image is stored whole");
        wholeImages_[node] = std::make_unique<WholeImage>();
        // Relaxed stores are enough here: no worker reads the counters before the freeze, whose
        // release store publishes them.
        wholeImages_[node]->readsLeft.store(reads[node], std::memory_order_relaxed);
        wholeImages_[node]->tilesLeft.store(tiles[node], std::memory_order_relaxed);
    }
    for (auto& [id, record] : tileGraph_) {
        boost::unordered_map<int, int> perNode;
        for (const TileSource& s : record.sources().entries())
            ++perNode[s.tileId.node()];
        // A consumer of a single tile needs no gate and waits for that tile alone. One that reads
        // several tiles from each of two such images gets two gates and is listed under both.
        for (const auto& [node, count] : perNode)
            if (count > 1 && std::size_t(node) < wholeImages_.size() && wholeImages_[std::size_t(node)]) {
                record.addGate();
                wholeImages_[std::size_t(node)]->gated.push_back(id);
            }
    }
}

// False for a numbered node until buildTileGraph has run, as the table is still empty; a node
// without a number asserts.
bool GraphRunnerContext::storesWhole(const PixelNode& node) const
{
    const std::size_t number = nodeIdFor(node);
    return number < wholeImages_.size() && wholeImages_[number];
}

// Gives back one read per source entry, the same unit in which reads were counted. It must run
// once per consumer tile, after that tile is computed: with 10 reads the tenth decrement sees 1
// and releases the storage, and a repeated call would reach that point while a reader is still at
// work.
void GraphRunnerContext::releaseImagesRead(const TileDependencies& deps)
{
    for (const TileSource& s : deps.sources().entries()) {
        const std::size_t node = std::size_t(s.tileId.node());
        if (node >= wholeImages_.size() || !wholeImages_[node])
            continue;
        // Acquire and release: every reader's last look at the samples comes before
        // the last reader gives them back.
        if (wholeImages_[node]->readsLeft.fetch_sub(1, std::memory_order_acq_rel) != 1)
            continue;
        HM_LOG(ENG_NOTICE, "GraphRunnerContext ", formatPointer(this), " node ", node,
               ": the last tile reading its whole image is done");
        images[node]->releaseStorage();
    }
}

// Gives a node its number, or returns the one it already has, so repeated calls are harmless.
// Nodes are told apart by address, not by id().
std::uint16_t GraphRunnerContext::establishNodeId(PixelNode& node)
{
    assertNotFrozen();
    auto found = nodeIds.find(&node);
    std::int32_t number;
    if (found == nodeIds.end()) {
        // The number is the node part of every TileId of the node: 12 bits.  A recipe
        // long enough to pass that is the user's input, not a fault of the engine.
        if (nodes.size() > std::size_t(TileId::kMaxNode))
            throw std::length_error("this render needs more than " + std::to_string(TileId::kMaxNode) +
                                    " steps, the most one render holds: use a shorter recipe");
        number = static_cast<std::int32_t>(nodes.size());
        // A weak pointer, so this table does not keep the node alive; the graph's owner must do so
        // until the last tile is done, or nodeFor asserts. shared_from_this needs a node that a
        // shared pointer already owns.
        nodes.push_back(boost::weak_ptr<PixelNode>(node.shared_from_this()));
        nodeIds.emplace(&node, number);
    } else {
        number = found->second;
    }
    // Both tables grow along with the nodes, so a numbered node without an image or memento reads
    // as empty and not as out of range.
    if (images.size() < nodes.size())
        images.resize(nodes.size());
    if (mementos.size() < nodes.size())
        mementos.resize(nodes.size());
    HM_LOG(ENG_NOTICE, "GraphRunnerContext::establishNodeId ", formatPointer(&node), " \"", node.id(), "\" id=",
           number);
    return static_cast<std::uint16_t>(number);
}

// Only warns, in the log and on stderr; the caller carries on with the node.
void GraphRunnerContext::checkSourceNamed(const PixelNode& node) const
{
    if (dynamic_cast<const SourceNamed*>(&node)) {
        HM_LOG(ENG_EMERGENCY, "NOT_SOURCE_NAMED ", formatPointer(&node), " would have asserted!");
        std::cerr << "Caution: The node requested is a SourceNamed node" << std::endl;
    }
}

// A node takes an image once; a second call asserts, since others may already hold the first
// image. Replacing one goes through setResultImage.
void GraphRunnerContext::setImage(const PixelNode& node, const ImagePtr& image)
{
    checkSourceNamed(node);
    assertNotFrozen();
    const std::uint16_t number = nodeIdFor(node);
    HM_LOG(IMAGE_NOTICE, "GraphRunnerContext(", formatPointer(this), ")::setImage(", formatPointer(&node), ", ",
           formatPointer(image.get()), ", ", number, ")");
    if (images.size() <= number)
        images.resize(std::size_t(number) + 1);
    if (images[number])
        util::throwAssertFormatted("!images.at(nodeId)", __FILE__, __LINE__, " node %p already has an image buffer",
                                   static_cast<const void*>(images[number].get()));
    images[number] = image;
}

// Returns the node's image with the given tile multiplier, or makes and registers a new one. The
// bounds and colorMode arguments shape a new image only; an existing one is compared with what the
// node itself reports.
ImagePtr GraphRunnerContext::imageFor(const PixelNode& node, const Rect& bounds, const ColorMode& colorMode,
                                      Point tileMultiplier)
{
    HM_LOG(IMAGE_NOTICE, "GraphRunnerContext(", formatPointer(this), ")::imageFor(", formatPointer(&node), ", ",
           bounds, ", ", tileMultiplier, ")");
    ImagePtr image = getImage(node);
    if (image) {
        if (!(image->bounds() == node.bounds(*this)))
            util::throwAssert("img->bounds() == n->bounds(*this)", __FILE__, __LINE__);
        if (!(image->colorMode() == node.colorMode(*this)))
            util::throwAssert("img->colorMode() == n->colorMode(*this)", __FILE__, __LINE__);
        image->setTileMultiplier(tileMultiplier);
        return image;
    }
    image = makeImage(ImageLayout{bounds, colorMode, 0}, tileMultiplier);
    setImage(node, image);
    return image;
}

// Makes the given image the node's output, in place of an image set during preparation if there is
// one. The bounds must agree; the colour mode is not compared.
void GraphRunnerContext::setResultImage(PixelNode& node, const ImagePtr& image)
{
    HM_LOG(IMAGE_NOTICE, "GraphRunnerContext(", formatPointer(this), ")::setResultImage(", formatPointer(&node), ", ",
           formatPointer(image.get()), ")");
    checkSourceNamed(node);
    assertNotFrozen();
    HM_ASSERT(image);
    // The node may not have been numbered yet. This call also grows the image table, which makes
    // the unchecked index below valid.
    const std::uint16_t number = establishNodeId(node);
    if (images[number]) {
        if (!(images[number]->bounds() == image->bounds()))
            util::throwAssert("images[nodeId]->bounds() == img->bounds()", __FILE__, __LINE__);
        // Read from the old image before it is replaced, so the new one is divided into tiles by
        // the same multiplier.
        image->setTileMultiplier(images[number]->tileMultiplier());
        images[number] = image;
    } else {
        setImage(node, image);
    }
}

// Unlike setImage, a second call for the same node replaces what was stored.
void GraphRunnerContext::remember(const PixelNode& node, boost::any memento)
{
    assertNotFrozen();
    const std::uint16_t number = nodeIdFor(node);
    HM_LOG(ENG_DEBUG, "GraphRunnerContext(", formatPointer(this), ")::remember(", formatPointer(&node), ", ", number,
           ")");
    if (mementos.size() < nodes.size())
        mementos.resize(nodes.size());
    element(mementos, number) = std::move(memento);
}

void GraphRunnerContext::pictureCarriedUp(const ColorMode& mode) noexcept
{
    // A negative value sticks: from a non-negative start, the modes RGB8, another, RGB8 give 1,
    // -1, -1, so a single other mode settles it for the run.
    if (pictures8Bit_ >= 0)
        pictures8Bit_ = mode.mode == ColorMode::RGB8 ? 1 : -1;
}

void GraphRunnerContext::namedSource(const std::string& name, const PixelNodePtr& source)
{
    HM_FATAL_ASSERT(source);
    assertNotFrozen();
    HM_LOG(ENG_DEBUG, "GraphRunnerContext(", formatPointer(this), ")::namedSource(", name, ")");
    namedSources.emplace(name, source);
}

void GraphRunnerContext::freeze()
{
    // A second freeze asserts as well; there is no way back to preparation.
    assertNotFrozen();
    // Release: a worker that sees the flag sees every table filled before it.
    frozen.store(true, std::memory_order_release);
}

// ---- both phases ----

std::uint16_t GraphRunnerContext::nodeIdFor(const PixelNode& node) const
{
    // The key is the node's address, so an equal node or a clone that was never numbered asserts
    // here.
    auto i = nodeIds.find(&node);
    if (i == nodeIds.end())
        util::throwAssertFormatted("i != nodeIds.end()", __FILE__, __LINE__, " node=%p",
                                   static_cast<const void*>(&node));
    return static_cast<std::uint16_t>(i->second);
}

// Null for a numbered node that has no image yet; callers have to test for it.
ImagePtr GraphRunnerContext::getImage(const PixelNode& node) const { return element(images, nodeIdFor(node)); }

boost::any GraphRunnerContext::memento(const PixelNode& node) const
{
    const std::uint16_t number = nodeIdFor(node);
    HM_LOG(ENG_DEBUG, "GraphRunnerContext(", formatPointer(this), ")::memento(", formatPointer(&node), ", ", number,
           ")");
    return element(mementos, number);
}

PixelNodePtr GraphRunnerContext::getNamedSource(const std::string& name) const
{
    HM_LOG(ENG_DEBUG, "GraphRunnerContext(", formatPointer(this), ")::getNamedSource(", name, ")");
    auto i = namedSources.find(name);
    if (i == namedSources.end())
        util::throwAssert("i != namedSources.end()", __FILE__, __LINE__);
    return i->second;
}

void GraphRunnerContext::setFullImageSize(std::int32_t width, std::int32_t height) noexcept
{
    fullWidth_.store(width, std::memory_order_relaxed);
    fullHeight_.store(height, std::memory_order_relaxed);
}

std::pair<std::int32_t, std::int32_t> GraphRunnerContext::fullImageSize() const noexcept
{
    return {fullWidth_.load(std::memory_order_relaxed), fullHeight_.load(std::memory_order_relaxed)};
}

std::vector<std::pair<int, int>> GraphRunnerContext::progress() const
{
    std::vector<std::pair<int, int>> result;
    // The image table is still growing while the run is prepared, on another thread.
    if (!isFrozen())
        return result;
    // Copies the pointers, not the pixels. Slots without an image, such as that of number 0, are
    // left out, so positions in the result are not node numbers.
    const std::vector<ImagePtr> held = images;
    for (const ImagePtr& image : held) {
        if (!image)
            continue;
        const Image::Progress p = image->progress();
        result.emplace_back(p.tileCount, p.tilesDone);
    }
    return result;
}

// ---- running phase ----

PixelNodePtr GraphRunnerContext::nodeFor(TileId id) const
{
    // The low 12 bits of an id are the node number: the value 0x5003 gives node 3.
    PixelNodePtr p = element(nodes, std::size_t(id.value() & 0xFFF)).lock();
    HM_FATAL_ASSERT(p);
    return p;
}

TilePtr GraphRunnerContext::tileFor(TileId id)
{
    if (!isFrozen())
        util::throwAssert("frozen", __FILE__, __LINE__);
    const std::size_t node = std::size_t(id.node());
    if (node < wholeImages_.size() && wholeImages_[node]) {
        // Taken by the first tile, not when the run begins: the images of a chain are
        // then held from their first tile to their last reader, not all at once.  A
        // failure to take it fails this tile; the next one tries again.
        WholeImage& whole = *wholeImages_[node];
        // The acquire load pairs with the release store below, so a worker that skips the lock
        // still sees the storage in place. The second test, under the lock, stops a worker that
        // waited there from taking it again; the lock already orders that load, so it can be
        // relaxed.
        if (!whole.taken.load(std::memory_order_acquire)) {
            const std::lock_guard<std::mutex> guard(whole.takeLock);
            if (!whole.taken.load(std::memory_order_relaxed)) {
                images[node]->ensureActualStorage(*pixelPool_);
                whole.taken.store(true, std::memory_order_release);
            }
        }
    }
    return nodeFor(id)->doTileFrom(*this, id);
}

// Makes the task for a tile but does not fork it. The result is null once the run is cancelled, so
// callers must test it. Each task holds a counted pointer to this context, which keeps the context
// alive until its last task is gone.
GraphRunnerContext::TileTaskPtr GraphRunnerContext::taskFor(TileId id)
{
    if (!isFrozen())
        util::throwAssert("frozen", __FILE__, __LINE__);
    if (isCancelled()) {
        HM_LOG(ENG_NOTICE, "GraphRunnerContext ", formatPointer(this), " is cancelled; taskFor ", id,
               " will return NULL");
        return {};
    }
    return boost::make_shared<TileTask>(id, GraphRunnerContextPtr(this));
}

void GraphRunnerContext::tileReady(TileId id, TileTask& finished)
{
    std::vector<TileTaskPtr> tasks;
    gatherWaitingTasks(id, tasks);
    // Tested again after gathering, because a cancel may arrive in between; the tasks gathered by
    // then are dropped without being forked.
    if (isCancelled()) {
        HM_LOG(ENG_NOTICE, "GraphRunnerContext ", formatPointer(this), " is cancelled; tileReady will return (skipping ",
               tasks.size(), " tasks)");
        return;
    }
    if (!tasks.empty())
        runWaitingTasks(tasks, finished);
}

// Records a finished tile and collects the tasks it makes ready. A waiter becomes ready through
// its last missing source or its last closed gate, so for one waiter a single call among
// sourceReady and gateOpened may return true; a second would compute the tile twice.
void GraphRunnerContext::gatherWaitingTasks(TileId id, std::vector<TileTaskPtr>& tasks)
{
    if (!isFrozen())
        util::throwAssert("frozen", __FILE__, __LINE__);
    TileDependencies& deps = tileGraph_.at(id);
    deps.releaseSources();
    // Walks the source entries after releaseSources, so that call must leave their tile ids in
    // place.
    releaseImagesRead(deps);
    // The finished tile comes back from its record and is what the waiters receive below; the
    // check catches a record that holds another tile.
    const TilePtr source = deps.complete(id);
    if (!(source->tileId == id))
        util::throwAssert("source->tileId == tileId", __FILE__, __LINE__);
    nodeFor(id)->tileDoneFrom(*this, id);
    tilesCompleted_.fetch_add(1, std::memory_order_acq_rel);
    const auto gather = [&](TileId waiter) {
        HM_LOG(ENG_INFO, "GraphRunnerContext ", formatPointer(this), " gatherWaitingTasks ", waiter);
        if (isCancelled()) {
            HM_LOG(ENG_NOTICE, "GraphRunnerContext ", formatPointer(this),
                   " is cancelled; gatherWaitingTasks will return");
            return;
        }
        // Null when a cancel arrived after the test above.
        if (TileTaskPtr task = taskFor(waiter))
            tasks.push_back(std::move(task));
    };
    for (TileId waiter : deps.waiters())
        if (tileGraph_.at(waiter).sourceReady(source))
            gather(waiter);
    const std::size_t node = std::size_t(id.node());
    // tilesLeft counts the node's tiles in the graph, so with 6 tiles the sixth to finish sees 1
    // and opens the gates. A consumer of three of them thus starts after all six are done, not
    // after its own three.
    if (node < wholeImages_.size() && wholeImages_[node] &&
        wholeImages_[node]->tilesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
        for (TileId waiter : wholeImages_[node]->gated)
            if (tileGraph_.at(waiter).gateOpened())
                gather(waiter);
}

void GraphRunnerContext::runWaitingTasks(std::vector<TileTaskPtr>& tasks, TileTask& releaser)
{
    HM_LOG(ENG_INFO, "GraphRunnerContext ", formatPointer(this), " runWaitingTasks (", tasks.size(), " tasks)");
    // forkReleased belongs to the worker that is computing releaser, so this has to be reached
    // from that task and not from another thread.
    releaser.forkReleased(tasks);
}

// Sets a flag and waits for nothing: a tile being computed runs on, and the tests in taskFor,
// tileReady and gatherWaitingTasks then start no successors. Repeated calls change nothing.
void GraphRunnerContext::cancel()
{
    HM_LOG(ENG_WARNING, "GraphRunnerContext::cancel ", formatPointer(this));
    cancelled.exchange(1, std::memory_order_acq_rel);
}

std::ostream& operator<<(std::ostream& os, const GraphRunnerContext& ctx)
{
    return os << static_cast<const void*>(&ctx);
}

} // namespace hm

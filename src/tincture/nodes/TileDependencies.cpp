/*
 * Bookkeeping for one tile: the source tiles it waits on, the tiles waiting on it, and the tile
 * object while it is being computed. Adding sources raises the counter `needed`; each arrival
 * through sourceReady stores the tile and lowers it, and the arrival that reaches zero tells its
 * caller so. setRunning and complete then bracket the computation, and releaseSources drops the
 * stored inputs once nothing is outstanding.
 */
#include "tincture/nodes/TileDependencies.h"

#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/unordered_set.hpp>

namespace hm {

using logging::formatPointer;

namespace {

// A throwing assertion with the text its callers and logs know it by.
#define HM_DEPS_ASSERT(cond, text) ((cond) ? static_cast<void>(0) : util::throwAssert(text, __FILE__, __LINE__))
} // namespace

// The set collapses equal ids, so a size mismatch reveals a duplicate: ids 4, 4, 7 give a set of 2
// against 3 entries. An empty list passes.
bool saneSources(const TileSources& sources)
{
    boost::unordered_set<std::uint32_t> ids;
    for (const TileSource& s : sources.entries())
        ids.insert(s.tileId.value());
    return ids.size() == sources.size();
}

bool saneWaiters(const std::vector<TileId>& waiters)
{
    boost::unordered_set<std::uint32_t> ids;
    for (TileId id : waiters)
        ids.insert(id.value());
    return ids.size() == waiters.size();
}

// The atomic counter cannot be copied implicitly, so it is loaded by hand. The members are copied
// one after another, not as a single atomic snapshot.
TileDependencies::TileDependencies(const TileDependencies& other)
    : running_(other.running_), sources_(other.sources_), waiters_(other.waiters_),
      needed(other.needed.load(std::memory_order_acquire))
{
}

TileDependencies& TileDependencies::operator=(const TileDependencies& other)
{
    running_ = other.running_;
    sources_ = other.sources_;
    waiters_ = other.waiters_;
    needed.store(other.needed.load(std::memory_order_acquire), std::memory_order_release);
    return *this;
}

// Leaves `needed` alone; a true result tells the caller to count the new entry.
bool TileDependencies::addSource(TileId id)
{
    if (sources_.find(id))
        return false;
    sources_.entries().push_back({id, {}});
    return true;
}

void TileDependencies::addSources(int node, const std::vector<int>& indices)
{
    // Only ids not yet listed are counted, since a tile listed once arrives once. With 3 already
    // present, indices 3, 5, 5 raise `needed` by 1.
    for (int i : indices)
        if (addSource(TileId(node & TileId::kMaxNode, i)))
            needed.fetch_add(1, std::memory_order_acq_rel);
    HM_DEPS_ASSERT(saneSources(sources_), "saneSources(sources_)");
}

void TileDependencies::addSourcesFrom(const TileDependencies& other)
{
    std::int32_t added = 0;
    for (const TileSource& s : other.sources_.entries()) {
        // Every entry taken over is counted as outstanding, so one that already holds its tile is
        // refused.
        HM_DEPS_ASSERT(!s.ready, "!s.ready");
        if (addSource(s.tileId))
            ++added;
    }
    needed.fetch_add(added, std::memory_order_acq_rel);
    HM_DEPS_ASSERT(saneSources(sources_), "saneSources(sources_)");
}

void TileDependencies::addWaiter(TileId id)
{
    for (TileId w : waiters_)
        if (w == id)
            return;
    waiters_.push_back(id);
    HM_DEPS_ASSERT(saneWaiters(waiters_), "saneWaiters(waiters_)");
}

TilePtr TileDependencies::setRunning(TilePtr tile)
{
    HM_LOG(TILE_INFO, "TileDeps ", formatPointer(this), " tile ", tile ? tile->tileId : TileId(), " running ",
           formatPointer(tile.get()));
    HM_DEPS_ASSERT(!running_, "!running_");
    running_ = std::move(tile);
    return running_;
}

TilePtr TileDependencies::complete(TileId tileId)
{
    HM_DEPS_ASSERT(running_, "running_");
    HM_DEPS_ASSERT(running_->tileId == tileId, "running_->tileId == tileId");
    TilePtr tile = std::move(running_);
    running_.reset();
    HM_LOG(TILE_INFO, "TileDeps ", formatPointer(this), " tile ", tileId, " complete ", formatPointer(tile.get()));
    return tile;
}

bool TileDependencies::sourceReady(const TilePtr& tile)
{
    HM_ASSERT(tile);
    const TileId id = tile->tileId;
    HM_LOG(TILE_INFO, "TileDeps ", formatPointer(this), " tile ", id, " ready");
    TileSource* r = sources_.find(id);
    if (!r)
        HM_PANIC("should never get here: no tile in sources");
    // A second arrival of the same tile would lower the counter twice and report completion while
    // another source is still missing.
    HM_DEPS_ASSERT(!r->ready, "!r.ready");
    r->ready = tile;
    // Release publishes this source (and its pixels); the last arrival acquires all of
    // them before it starts the consumer.
    const std::int32_t now = needed.fetch_sub(1, std::memory_order_acq_rel) - 1;
    HM_LOG(TILE_INFO, "TileDeps ", formatPointer(this), " tile ", id, " waiters now ", now);
    // With two sources, the first arrival leaves 1 and returns false, the second leaves 0 and
    // returns true.
    return now == 0;
}

void TileDependencies::releaseSources()
{
    HM_LOG(TILE_INFO, "TileDeps ", formatPointer(this), ", release sources");
    HM_DEPS_ASSERT(needed.load(std::memory_order_acquire) == 0, "needed.get() == 0");
    // Only the tile pointers are cleared; the ids stay listed, so adding one again still counts as
    // a duplicate.
    for (TileSource& s : sources_.entries())
        s.ready.reset();
    HM_LOG(TILE_INFO, "TileDeps ", formatPointer(this), ", release sources done");
}

} // namespace hm

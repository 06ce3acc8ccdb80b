#pragma once
// The scheduling record of one output tile of a run: the tiles it needs (sources_),
// the tiles that need it (waiters_) and how many of its sources are still missing.
//
// Built on one thread while the run is prepared.  During the run:
//  - sourceReady is called by the producers of the sources, several at once; each
//    entry has one producer, and the atomic count picks the one caller that learns
//    the tile can start.  The decrement is a release and the final one an acquire,
//    so the consumer sees every source tile's pixels.
//  - setRunning, complete and releaseSources belong to the tile's own task.
// Failed checks throw (std::logic_error).

#include "tincture/Tile.h"
#include "tincture/TileId.h"
#include "tincture/nodes/TileSources.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace hm {

class TileDependencies {
public:
    TileDependencies() = default;
    // Copies all four fields; tile references are shared.
    TileDependencies(const TileDependencies& other);
    TileDependencies& operator=(const TileDependencies& other);

    // Appends {id, empty} unless id is there; true when appended.  needed unchanged.
    bool addSource(TileId id);
    // addSource of (node, i) for every index; each one appended counts as missing.
    void addSources(int node, const std::vector<int>& indices);
    // Adds the (unready) sources of `other`; the ones appended count as missing.
    void addSourcesFrom(const TileDependencies& other);
    void addWaiter(TileId id);

    // The tile is being computed; returns it.
    TilePtr setRunning(TilePtr tile);
    // Takes the computed tile `id` out of the record.
    TilePtr complete(TileId id);
    // Stores a finished source; true for exactly the arrival that made the tile ready.
    bool sourceReady(const TilePtr& tile);
    // Drops every source tile; all of them must have arrived.
    void releaseSources();
    // One more thing to wait for besides the sources, counted as a missing source: the
    // whole image of a source (GraphRunnerContext).
    void addGate() noexcept { needed.fetch_add(1, std::memory_order_acq_rel); }
    // The gate is open; true for exactly the arrival that made the tile ready, as
    // sourceReady.
    bool gateOpened() noexcept { return needed.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    bool isReady() const noexcept { return needed.load(std::memory_order_acquire) == 0; }
    std::int32_t neededCount() const noexcept { return needed.load(std::memory_order_acquire); }
    const TileSources& sources() const noexcept { return sources_; }
    TileSources& sources() noexcept { return sources_; }
    const std::vector<TileId>& waiters() const noexcept { return waiters_; }
    const TilePtr& running() const noexcept { return running_; }

private:
    TilePtr running_;
    TileSources sources_;
    std::vector<TileId> waiters_;
    std::atomic<std::int32_t> needed{0};
};

// No TileId twice.
bool saneSources(const TileSources& sources);
bool saneWaiters(const std::vector<TileId>& waiters);

} // namespace hm

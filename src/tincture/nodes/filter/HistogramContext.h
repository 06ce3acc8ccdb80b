#pragma once
// The state of one Histogram node in one run: the running sum of the tiles counted so
// far and which tiles they were (by their top-left corner), so that a tile run twice is
// counted once.  Only the sum is kept, not one set per tile, so the memory stays one
// set whatever the image's size.
//
// Threads: add and sum from any worker at once; a mutex guards the state, held only to
// look up a tile and to fold its counts into the sum.

#include "tincture/nodes/filter/HistogramBuckets.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace hm {

class HistogramContext {
public:
    using TileKey = std::pair<std::int32_t, std::int32_t>;  // (x0, y0)

    explicit HistogramContext(std::size_t bucketsPerChannel) : size_(bucketsPerChannel), sum_(zeroBuckets(size_)) {}

    std::size_t bucketsPerChannel() const noexcept { return size_; }

    // Whether the tile at `key` was counted already.
    bool counted(TileKey key) const
    {
        std::lock_guard lock(mutex_);
        return tiles_.count(key) != 0;
    }

    // Adds a tile's counts (32-bit per tile, at most 65536 a bucket) unless that tile was
    // counted already; false then.
    template <class Count>
    bool add(TileKey key, const std::array<std::vector<Count>, 3>& counts)
    {
        std::lock_guard lock(mutex_);
        if (!tiles_.insert(key).second)
            return false;
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t v = 0; v < size_; ++v)
                sum_[c][v] += counts[c][v];
        return true;
    }

    // A copy of the sum of every tile counted so far (zeros before any).
    HistogramBuckets sum() const
    {
        std::lock_guard lock(mutex_);
        return sum_;
    }

    std::size_t tileCount() const
    {
        std::lock_guard lock(mutex_);
        return tiles_.size();
    }

private:
    mutable std::mutex mutex_;
    const std::size_t size_;
    std::set<TileKey> tiles_;
    HistogramBuckets sum_;
};

} // namespace hm

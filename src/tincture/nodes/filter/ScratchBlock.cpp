#include "tincture/nodes/filter/ScratchBlock.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace hm {

namespace {

constexpr std::size_t kCachedBlocks = 4;
constexpr std::size_t kLargestCached = std::size_t(64) << 20;

struct CachedBlock {
    std::unique_ptr<std::max_align_t[]> block;
    std::size_t size;
};

std::atomic<std::size_t> cachedTotal{0};

std::size_t bytesOf(std::size_t units) { return units * sizeof(std::max_align_t); }

// A thread's blocks, counted in cachedTotal while cached.
struct Cache : std::vector<CachedBlock> {
    ~Cache() { ScratchBlock::releaseThreadCache(); }
};

thread_local Cache cache;

} // namespace

ScratchBlock::ScratchBlock(std::size_t bytes) : size_((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t))
{
    // The smallest cached block that fits.
    auto best = cache.end();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->size >= size_ && (best == cache.end() || it->size < best->size))
            best = it;
    if (best != cache.end()) {
        block_ = std::move(best->block);
        size_ = best->size;
        cache.erase(best);
        cachedTotal.fetch_sub(bytesOf(size_), std::memory_order_relaxed);
        return;
    }
    // The new block serves the sizes of the cached ones smaller than it: a worker whose
    // tiles grow would otherwise keep a block for every size it met.
    std::erase_if(cache, [&](const CachedBlock& b) {
        if (b.size >= size_)
            return false;
        cachedTotal.fetch_sub(bytesOf(b.size), std::memory_order_relaxed);
        return true;
    });
    block_.reset(new std::max_align_t[std::max<std::size_t>(size_, 1)]);
}

ScratchBlock::~ScratchBlock()
{
    if (size_ * sizeof(std::max_align_t) > kLargestCached)
        return;
    try {
        cache.push_back({std::move(block_), size_});
    } catch (...) {
        return;  // not cached: freed with block_
    }
    cachedTotal.fetch_add(bytesOf(size_), std::memory_order_relaxed);
    if (cache.size() > kCachedBlocks) {
        const auto smallest = std::min_element(
            cache.begin(), cache.end(), [](const CachedBlock& a, const CachedBlock& b) { return a.size < b.size; });
        cachedTotal.fetch_sub(bytesOf(smallest->size), std::memory_order_relaxed);
        cache.erase(smallest);
    }
}

void ScratchBlock::releaseThreadCache() noexcept
{
    for (const CachedBlock& b : cache)
        cachedTotal.fetch_sub(bytesOf(b.size), std::memory_order_relaxed);
    cache.clear();
}

std::size_t ScratchBlock::cachedBytes() noexcept { return cachedTotal.load(std::memory_order_relaxed); }

} // namespace hm

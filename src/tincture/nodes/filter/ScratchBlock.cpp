/*
 * Hands out scratch blocks from a small per-thread cache and takes them back. The constructor
 * reuses the best fitting cached block or allocates one, and the destructor returns it to the
 * cache of the thread it runs on. Each block carries its size in its deleter, which settles both
 * how it is freed and how it is counted. Every path into or out of a cache must adjust cachedTotal
 * by that size.
 */
#include "tincture/nodes/filter/ScratchBlock.h"

#include "tincture/MallocBufferAllocator.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>
#include <vector>

namespace hm {

namespace {

constexpr std::size_t kCachedBlocks = 4;
constexpr std::size_t kLargestCached = std::size_t(64) << 20;

// Shared by all threads but only a running count that orders no other memory, so relaxed access is
// enough.
std::atomic<std::size_t> cachedTotal{0};

std::size_t bytesOf(std::size_t units) { return units * sizeof(std::max_align_t); }

std::size_t unitsOf(const ScratchBlock::Memory& m) { return m.get_deleter().units; }

// The whole pages a mapped block of `units` takes.
std::size_t mappedBytes(std::size_t units)
{
    // Rounds up by masking, which relies on the page size being a power of two.
    return (bytesOf(units) + MallocBufferAllocator::kPageSize - 1) & ~(MallocBufferAllocator::kPageSize - 1);
}

// A thread's blocks, counted in cachedTotal while cached.
struct Cache : std::vector<ScratchBlock::Memory> {
    // At thread exit the blocks must also leave cachedTotal, which the vector's own destructor
    // would not do.
    ~Cache() { ScratchBlock::releaseThreadCache(); }
};

thread_local Cache cache;

} // namespace

void ScratchBlock::Release::operator()(std::max_align_t* p) const noexcept
{
    // Must be the same test as in the constructor, or a mapping would reach delete[].
    if (bytesOf(units) >= kMappedBlock)
        MallocBufferAllocator::unmapPages(p, mappedBytes(units));
    else
        delete[] p;
}

ScratchBlock::ScratchBlock(std::size_t bytes)
{
    // Rounded up to whole units, at least one even for 0 bytes; with 16-byte units, 100 bytes take
    // 7.
    const std::size_t units = std::max<std::size_t>(1, (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    // The smallest cached block that fits.
    auto best = cache.end();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (unitsOf(*it) >= units && (best == cache.end() || unitsOf(*it) < unitsOf(*best)))
            best = it;
    if (best != cache.end()) {
        block_ = std::move(*best);
        cache.erase(best);
        // Counts the block's real size, which may exceed the request.
        cachedTotal.fetch_sub(bytesOf(unitsOf(block_)), std::memory_order_relaxed);
        return;
    }
    // The new block serves the sizes of the cached ones smaller than it: a worker whose
    // tiles grow would otherwise keep a block for every size it met.
    std::erase_if(cache, [&](const Memory& m) {
        if (unitsOf(m) >= units)
            return false;
        cachedTotal.fetch_sub(bytesOf(unitsOf(m)), std::memory_order_relaxed);
        return true;
    });
    if (bytesOf(units) < kMappedBlock) {
        block_ = Memory(new std::max_align_t[units], Release{units});
        return;
    }
    void* mapped = MallocBufferAllocator::mapHugePages(mappedBytes(units));
    if (!mapped)
        throw std::bad_alloc();
    block_ = Memory(static_cast<std::max_align_t*>(mapped), Release{units});
}

ScratchBlock::~ScratchBlock()
{
    const std::size_t units = unitsOf(block_);
    // Too large to keep: block_ frees it on return.
    if (bytesOf(units) > kLargestCached)
        return;
    try {
        cache.push_back(std::move(block_));
    } catch (...) {
        return;  // not cached: freed with block_
    }
    cachedTotal.fetch_add(bytesOf(units), std::memory_order_relaxed);
    // The new block is already in, so it may itself be the smallest and go.
    if (cache.size() > kCachedBlocks) {
        const auto smallest = std::min_element(cache.begin(), cache.end(), [](const Memory& a, const Memory& b) {
            return unitsOf(a) < unitsOf(b);
        });
        cachedTotal.fetch_sub(bytesOf(unitsOf(*smallest)), std::memory_order_relaxed);
        cache.erase(smallest);
    }
}

void ScratchBlock::releaseThreadCache() noexcept
{
    // The sizes are gone after clear, so they are subtracted first.
    for (const Memory& b : cache)
        cachedTotal.fetch_sub(bytesOf(unitsOf(b)), std::memory_order_relaxed);
    cache.clear();
}

std::size_t ScratchBlock::cachedBytes() noexcept { return cachedTotal.load(std::memory_order_relaxed); }

} // namespace hm

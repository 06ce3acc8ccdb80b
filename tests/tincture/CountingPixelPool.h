#pragma once
// A pixel pool for tests: 256-byte aligned heap blocks, with every outstanding block and
// its size recorded, so a test can check that each block comes back with the size it
// was taken with, and the peak of the bytes out.  `failNext` makes the next allocations answer null, as a pool over
// host memory does when it has none.

#include "tincture/PixelPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

namespace hm::test {

class CountingPixelPool : public PixelPool {
public:
    ~CountingPixelPool() override { EXPECT_TRUE(blocks_.empty()) << blocks_.size() << " blocks not returned"; }

    void* allocate(std::size_t size, std::uintptr_t) override
    {
        std::lock_guard lock(mutex_);
        ++allocations;
        if (failNext > 0) {
            --failNext;
            return nullptr;
        }
        if (refuses && refuses(size))
            return nullptr;
        void* p = std::aligned_alloc(256, (size + 255) / 256 * 256 + 256);
        blocks_[p] = size;
        bytes_ += size;
        peakBytes_ = std::max(peakBytes_, bytes_);
        return p;
    }

    void deallocate(void* p, std::size_t size) override
    {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(p);
        ASSERT_NE(it, blocks_.end()) << "unknown block";
        EXPECT_EQ(it->second, size) << "block returned with another size";
        bytes_ -= it->second;
        blocks_.erase(it);
        std::free(p);
    }

    std::uint64_t totalBytes() const override
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

    // How often work began and ended (keepBlocks, releaseKeptBlocks); nothing is kept.
    void keepBlocks() override { ++keeps; }
    void releaseKeptBlocks() override { ++releases; }
    std::atomic<int> keeps{0};
    std::atomic<int> releases{0};

    // The most bytes out at once since the pool was made or resetPeak ran.
    std::uint64_t peakBytes() const
    {
        std::lock_guard lock(mutex_);
        return peakBytes_;
    }
    void resetPeak()
    {
        std::lock_guard lock(mutex_);
        peakBytes_ = bytes_;
    }

    std::size_t outstandingBlocks() const
    {
        std::lock_guard lock(mutex_);
        return blocks_.size();
    }

    // Asked (under the pool's lock) of every allocation that failNext lets pass: true
    // answers null.  Set while no work runs.
    std::function<bool(std::size_t size)> refuses;

    int allocations = 0;
    int failNext = 0;

private:
    mutable std::mutex mutex_;
    std::map<void*, std::size_t> blocks_;
    std::uint64_t bytes_ = 0;
    std::uint64_t peakBytes_ = 0;
};

} // namespace hm::test

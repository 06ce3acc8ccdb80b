#include "tincture/MallocBufferAllocator.h"

#include "tincture/OutOfMemory.h"

#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace hm {

namespace {

using namespace hm::logging;

using Byte = unsigned char;
constexpr std::uintptr_t kAlignment = 256;

bool is_aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kAlignment == 0; }

void sleepMicros(unsigned us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

} // namespace

void* MallocBufferAllocator::mapHugePages(std::size_t size) noexcept
{
    // Mapped with one huge page to spare, then trimmed to the aligned part: the kernel
    // backs only aligned 2 MiB ranges with huge pages.
    const std::size_t span = size + kHugePageSize;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePageSize - 1) & ~std::uintptr_t(kHugePageSize - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (start + span > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), start + span - aligned - size);
    // Refused where huge pages are off or unknown: the block then has ordinary pages.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void MallocBufferAllocator::unmapPages(void* block, std::size_t size) noexcept { ::munmap(block, size); }

std::uint64_t MallocBufferAllocator::availableMemory() noexcept
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    const std::uint64_t swap = std::uint64_t(info.freeswap) * info.mem_unit;
    // The page cache the kernel would drop for us counts as available; free memory
    // alone would refuse pictures the machine can hold.
    if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
        char line[128];
        unsigned long long kb = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
        std::fclose(f);
        if (found)
            return std::uint64_t(kb) * 1024 + swap;
    }
    return (std::uint64_t(info.freeram) + info.bufferram) * info.mem_unit + swap;
}

MallocBufferAllocator::SystemCalls MallocBufferAllocator::defaultSystemCalls() noexcept
{
    return {&std::malloc, &std::free, &sleepMicros};
}

MallocBufferAllocator::MallocBufferAllocator(SystemCalls calls) : calls_(calls)
{
    kept_.reserve(kKeptBlocks);
    HM_LOG(ENG_WARNING, "PixelPool MallocBufferAllocator::ctor ", formatPointer(this));
}

MallocBufferAllocator::~MallocBufferAllocator()
{
    for (const Kept& k : kept_)
        release(k.p, k.size, k.large);
    HM_LOG(ENG_WARNING, "PixelPool MallocBufferAllocator::dtor ", formatPointer(this), " total now ",
           pagesInUse.load(std::memory_order_relaxed));
}

void* MallocBufferAllocator::allocate(std::size_t n, std::uintptr_t)
{
    if (n > kMaxRequest)
        throw std::length_error("PixelPool: a block of " + std::to_string(n) + " bytes is beyond the address space");
    std::size_t size = blockSize(n);
    const bool large = isLarge(n);

    Byte* p = n >= kKeptSmallest ? static_cast<Byte*>(takeKept(size, large)) : nullptr;
    if (!p) {
        if (large) {
            refuseBeyondAvailable(n);
            giveBackKept(size);
        }
        void* block = nullptr;
        unsigned wait = kFirstWaitMicros;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            block = large ? calls_.map(size) : calls_.malloc(size);
            if (block)
                break;
            HM_LOG(ENG_DEBUG, "PixelPool malloc failed, will retry in ", wait, "usec");
            calls_.sleepMicros(wait);
            wait *= 2;
        }
        if (!block) {
            HM_LOG(ENG_ALERT, "PixelPool malloc failed");
            throw OutOfMemory(n, totalBytes());
        }
        Byte* pOrig = static_cast<Byte*>(block);
        p = reinterpret_cast<Byte*>((reinterpret_cast<std::uintptr_t>(pOrig) + kHeadroom) & ~(kAlignment - 1));
        void** ppOrig = reinterpret_cast<void**>(p) - 1;
        std::size_t* pSize = reinterpret_cast<std::size_t*>(ppOrig) - 1;
        HM_FATAL_ASSERT((Byte*)pSize >= pOrig);
        HM_FATAL_ASSERT(is_aligned(p));
        HM_FATAL_ASSERT(p + n <= pOrig + size);
        *ppOrig = block;
        *pSize = size;
    }

    const std::int64_t pages = pagesInUse.fetch_add(std::int64_t(size / kPageSize), std::memory_order_relaxed) +
                               std::int64_t(size / kPageSize);
    for (std::int64_t peak = peakPages.load(std::memory_order_relaxed);
         pages > peak && !peakPages.compare_exchange_weak(peak, pages, std::memory_order_relaxed);)
        ;
    HM_LOG(ENG_NOTICE, "PixelPool allocate ", formatPointer(p), " ", n, " (", size, ") total ",
           static_cast<std::uint64_t>(pages) * kPageSize);
    return p;
}

void MallocBufferAllocator::refuseBeyondAvailable(std::size_t n) const
{
    // Lazily committed pages would let such a block be taken, and fail (or wake the
    // kernel's killer) only when the last of its pixels arrive.  What the pool keeps
    // is the machine's to give as well: the request may take its place.
    const std::uint64_t available = calls_.available();
    if (available == 0 || n <= available + keptBytes())
        return;
    const auto mb = [](std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; };
    throw std::length_error("PixelPool: a block of " + std::to_string(n) + " bytes (" + mb(n) +
                            ") is more than the " + mb(available + keptBytes()) +
                            " of memory this machine has available; close other programs or use a smaller picture");
}

void MallocBufferAllocator::deallocate(void* p, std::size_t n)
{
    if (!p)
        return;
    // A kept block handed out for a smaller request is still its own size.
    const std::size_t size = *(static_cast<std::size_t*>(p) - 2);
    const std::int64_t pages = std::int64_t(size / kPageSize);
    const std::int64_t now = pagesInUse.fetch_sub(pages, std::memory_order_relaxed) - pages;
    HM_LOG(ENG_NOTICE, "PixelPool deallocate ", formatPointer(p), " ", n, " total ",
           static_cast<std::uint64_t>(now) * kPageSize);
    const bool large = isLarge(n);
    if (n < kKeptSmallest || !keep(p, size, large))
        release(p, size, large);
}

void MallocBufferAllocator::release(void* p, std::size_t size, bool large) noexcept
{
    void* block = *(static_cast<void**>(p) - 1);
    if (large)
        calls_.unmap(block, size);
    else
        calls_.free(block);
}

void* MallocBufferAllocator::takeKept(std::size_t& size, bool large)
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    // The smallest that fits, the latest of those first: its pages are the likeliest
    // still in a cache.  A mapped block is unmapped by its size: only its own size.
    auto best = kept_.rend();
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
        if (it->large == large && (large ? it->size == size : it->size >= size) &&
            (best == kept_.rend() || it->size < best->size))
            best = it;
    if (best == kept_.rend())
        return nullptr;
    void* p = best->p;
    size = best->size;
    keptBytes_ -= size;
    kept_.erase(std::next(best).base());
    return p;
}

bool MallocBufferAllocator::takeOldest(Kept& k, bool onlyIdle)
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    if (kept_.empty() || (onlyIdle && working_ > 0))
        return false;
    k = kept_.front();
    kept_.erase(kept_.begin());
    keptBytes_ -= k.size;
    return true;
}

void MallocBufferAllocator::giveBackKept(std::size_t size)
{
    Kept k{};
    for (std::size_t given = 0; given < size && takeOldest(k, false); given += k.size)
        release(k.p, k.size, k.large);
}

bool MallocBufferAllocator::keep(void* p, std::size_t size, bool large)
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    if (working_ <= 0 || kept_.size() == kKeptBlocks || keptBytes_ + size > kKeptBytes)
        return false;
    kept_.push_back({p, size, large});
    keptBytes_ += size;
    return true;
}

void MallocBufferAllocator::keepBlocks()
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    ++working_;
}

void MallocBufferAllocator::releaseKeptBlocks()
{
    {
        std::lock_guard<std::mutex> guard(keptMutex_);
        // Below zero only while an end overtakes its beginning.
        --working_;
    }
    // One at a time, each freed outside the lock; work that begins meanwhile keeps
    // what it returns.
    Kept k{};
    while (takeOldest(k, true))
        release(k.p, k.size, k.large);
}

std::uint64_t MallocBufferAllocator::keptBytes() const
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    return keptBytes_;
}

std::uint64_t MallocBufferAllocator::totalBytes() const
{
    const std::int64_t pages = pagesInUse.load(std::memory_order_relaxed);
    return pages > 0 ? static_cast<std::uint64_t>(pages) * kPageSize : 0;
}

boost::shared_ptr<MallocBufferAllocator> makeMallocBufferAllocator()
{
    return boost::shared_ptr<MallocBufferAllocator>(new MallocBufferAllocator());
}

} // namespace hm

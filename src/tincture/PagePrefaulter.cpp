#include "tincture/PagePrefaulter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace hm {

namespace {

// The request exists since Linux 5.14; older headers lack the name.
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

// Chunks small enough that a stop request is seen soon, large enough to cost few calls.
constexpr std::size_t kChunk = std::size_t(1) << 20;

} // namespace

PagePrefaulter::PagePrefaulter(void* data, std::size_t size)
{
    if (data == nullptr || size < kMinBytes)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Only whole pages inside the block: the pages at its ends may hold other data.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end <= begin)
        return;
    try {
        helper_ = std::thread([this, begin, end] {
            for (std::uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed); at += kChunk)
                if (::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kChunk, end - at), kPopulateWrite) != 0)
                    return;  // not supported here, or out of memory: the writer faults the rest in itself
        });
    } catch (const std::system_error&) {
        // No thread to be had: ordinary page faults.
    }
}

PagePrefaulter::~PagePrefaulter()
{
    stop_.store(true, std::memory_order_relaxed);
    if (helper_.joinable())
        helper_.join();
}

} // namespace hm

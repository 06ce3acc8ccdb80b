#pragma once
// The body every reader fuzz target shares: the input as a memory stream, one read, and
// any std::exception taken as a proper refusal.  Crashes, leaks, sanitizer reports and
// hangs are what the fuzzer looks for.

#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/StdioFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

namespace hm::fuzz {

// The heap pool with a ceiling: a header may declare any size, and the fuzzer's own
// memory limit would report a legitimate large allocation as a failure.
class BudgetPixelPool : public MallocBufferAllocator {
public:
    static constexpr std::size_t kBudget = std::size_t(256) << 20;
    void* allocate(std::size_t size, std::uintptr_t hint) override
    {
        if (size > kBudget)
            throw std::bad_alloc();
        return MallocBufferAllocator::allocate(size, hint);
    }
};

template <class Reader>
int readOnce(const std::uint8_t* data, std::size_t size, Reader reader)
{
    if (size == 0)
        return 0;
    std::FILE* stream = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (stream == nullptr)
        return 0;
    static BudgetPixelPool pool;
    StdioFile file(stream, L"fuzz input");
    try {
        ImagePtr image = reader(file, pool);
        // Touch the corners so that a short image shows up under the sanitizers.
        const Rect& b = image->bounds();
        volatile std::uint8_t sink = *image->pixelAt(b.x0, b.y0);
        sink = *(image->pixelAt(b.x1 - 1, b.y1 - 1) + image->colorMode().bytesPerPixel - 1);
        (void)sink;
    } catch (const std::exception&) {
    }
    return 0;
}

} // namespace hm::fuzz

#pragma once
// How far the process's memory rose above its level at construction: the larger of the
// peak resident growth (the kernel's high-water mark, reset at construction where the
// kernel allows it) and the peak address-space growth, which also shows allocations
// that were never touched.  Linux only; one thread's measurement at a time.

#include <cstddef>

namespace hm::test {

class MemoryPeak {
public:
    MemoryPeak();
    // Bytes above the starting level at the highest point since construction.
    std::size_t growth() const;

private:
    std::size_t resident_;
    std::size_t addressSpacePeak_;
};

} // namespace hm::test

#pragma once
// Uninitialised scratch memory for one tile's intermediate samples, reused by the
// thread that took it.  A fresh heap block per tile costs a page fault per page (and
// its zeroing) on every worker at once, and the heap's trimming flushes the TLB of
// every core: with many small tiles that, not the kernel, limited the filters that
// keep whole planes of intermediate samples.  A block goes back to its thread's cache
// when released; the cache keeps a few blocks (the largest ones, none above 64 MiB, and
// none smaller than a block taken since), so a worker holds at most what its largest
// recent tiles needed, and lets go of it when the engine goes idle (releaseThreadCache,
// the pool's idle hook): blocks kept from one render (a look with a wide blur among
// the thumbnails) would otherwise sit beside the next render's own.  Blocks of
// kMappedBlock bytes and more are mapped as huge pages, as the pixel pool's large
// blocks are: a worker's first large planes otherwise cost more in 4 KiB faults than
// the filter's own work.
//
// The memory is not cleared: the user must write every sample it reads.
//
// Threads: a block belongs to the thread that took it and must be released there (its
// scope); nested blocks on one thread (a tile run while another waits in a join) each
// get their own memory.

#include <cstddef>
#include <memory>

namespace hm {

class ScratchBlock {
public:
    explicit ScratchBlock(std::size_t bytes);
    ~ScratchBlock();
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    // Frees the calling thread's cached blocks.
    static void releaseThreadCache() noexcept;
    // Bytes cached by all threads.
    static std::size_t cachedBytes() noexcept;

    template <class T>
    T* as() const noexcept
    {
        return reinterpret_cast<T*>(block_.get());
    }

    // Blocks of this many bytes and more are mappings of huge pages.
    static constexpr std::size_t kMappedBlock = std::size_t(2) << 20;

    // Gives back a block of `units` max_align_t, as it was taken.
    struct Release {
        std::size_t units;
        void operator()(std::max_align_t* p) const noexcept;
    };
    using Memory = std::unique_ptr<std::max_align_t[], Release>;

private:
    Memory block_;
};

} // namespace hm

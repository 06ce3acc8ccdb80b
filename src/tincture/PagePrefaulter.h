#pragma once
// Maps the pages of a freshly allocated block on a helper thread while the owner fills
// it.  A decoder writing a large image for the first time otherwise takes one page
// fault every 4 KiB on its own thread, which costs a large share of the decoding time;
// the helper asks the kernel to map the pages ahead of it (madvise with
// MADV_POPULATE_WRITE), which never changes their contents, so the two may work on the
// same pages at once.  Small blocks, and kernels without that request, get no helper:
// the pages are then mapped on first write as usual.
//
// Construct and destroy on the filling thread; the destructor stops the helper and
// waits for it.

#include <boost/noncopyable.hpp>

#include <atomic>
#include <cstddef>
#include <thread>

namespace hm {

class PagePrefaulter : private boost::noncopyable {
public:
    // Blocks below this size are left to ordinary page faults.
    static constexpr std::size_t kMinBytes = std::size_t(8) << 20;

    PagePrefaulter(void* data, std::size_t size);
    ~PagePrefaulter();

private:
    std::atomic<bool> stop_{false};
    std::thread helper_;
};

} // namespace hm

#pragma once
// Base of the intrusively counted engine objects (tiles, graph run contexts), held
// through boost::intrusive_ptr<T>.
//
// The count is atomic: holders on different threads may add and release references at
// once.  The release that brings the count to zero deletes the object through its
// virtual destructor, on whatever thread that release happens.

#include <atomic>
#include <cstdint>

namespace hm {

template <class T>
class IntrusivePointee {
public:
    virtual ~IntrusivePointee() = default;

    // A snapshot for logs and tests; may be stale as soon as it is read.
    std::int32_t useCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }

protected:
    IntrusivePointee() noexcept = default;
    // A copy is a new object: it starts with no holders.
    IntrusivePointee(const IntrusivePointee&) noexcept {}
    IntrusivePointee& operator=(const IntrusivePointee&) noexcept { return *this; }

private:
    friend void intrusive_ptr_add_ref(const T* p) noexcept
    {
        static_cast<const IntrusivePointee*>(p)->refCount_.fetch_add(1, std::memory_order_relaxed);
    }
    friend void intrusive_ptr_release(const T* p) noexcept
    {
        // acq_rel: the deleting thread sees every write made by earlier holders.
        if (static_cast<const IntrusivePointee*>(p)->refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete p;
    }

    mutable std::atomic<std::int32_t> refCount_{0};
};

} // namespace hm

#pragma once
// What the descriptor, list and reference owners share: one host handle, freed by the
// owner's destructor while `owned` is set.  Not copyable; a move hands the handle over.

#include "plugin/host/PSWrapperError.h"

#include <utility>

namespace hm {

template <class Procs, class Handle>
class HandleOwner {
public:
    const Procs* procs() const { return procs_; }
    Handle handle() const { return handle_; }
    bool owned() const { return owned_; }

    // The handle, no longer freed by this owner (which is left null and unowned).
    Handle release()
    {
        owned_ = false;
        return std::exchange(handle_, nullptr);
    }

    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;

protected:
    // Makes a new handle; failure raises makeFailed with the host's code.
    HandleOwner(const Procs* procs, const char* makeFailed) : procs_(procs) { make(makeFailed); }
    // Adopts a handle the host gave the caller.
    HandleOwner(const Procs* procs, Handle handle) : procs_(procs), handle_(handle), owned_(true) {}
    HandleOwner(HandleOwner&& other) noexcept
        : procs_(other.procs_), handle_(std::exchange(other.handle_, nullptr)),
          owned_(std::exchange(other.owned_, false))
    {
    }
    HandleOwner& operator=(HandleOwner&& other) noexcept
    {
        if (this != &other) {
            freeQuietly();
            procs_ = other.procs_;
            handle_ = std::exchange(other.handle_, nullptr);
            owned_ = std::exchange(other.owned_, false);
        }
        return *this;
    }
    ~HandleOwner() { freeQuietly(); }

    // Frees the handle (a failure raises freeFailed and keeps it owned), then makes a new
    // one; while Make runs the owner is null and unowned, so a failed Make leaves nothing
    // to free twice.
    void renew(const char* freeFailed, const char* makeFailed)
    {
        if (owned_ && handle_ != nullptr)
            checkHostResult(procs_->Free(handle_), freeFailed);
        handle_ = nullptr;
        owned_ = false;
        make(makeFailed);
    }

private:
    void make(const char* makeFailed)
    {
        Handle made = nullptr;
        checkHostResult(procs_->Make(&made), makeFailed);
        handle_ = made;
        owned_ = true;
    }
    void freeQuietly() noexcept
    {
        if (owned_ && handle_ != nullptr)
            procs_->Free(handle_);
        handle_ = nullptr;
        owned_ = false;
    }

    const Procs* procs_;
    Handle handle_ = nullptr;
    bool owned_ = false;
};

} // namespace hm

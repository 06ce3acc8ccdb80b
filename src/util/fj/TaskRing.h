#pragma once
// The slots of one worker's work-stealing deque: a power-of-two ring of task pointers,
// index k in slot k & mask.  The owner replaces a full ring by a larger copy (grow);
// thieves may still be reading the old one, so the owner keeps old rings until the
// worker itself goes away.
//
// Threads: put and grow by the owner only; get and clearIf by any thread.

#include <atomic>
#include <cstdint>
#include <memory>

namespace hm::util::fj {

class BasicForkJoinTask;

class TaskRing {
public:
    explicit TaskRing(std::int64_t capacity)
        : mask_(capacity - 1), slots_(std::make_unique<std::atomic<BasicForkJoinTask*>[]>(static_cast<std::size_t>(capacity)))
    {
    }

    std::int64_t capacity() const noexcept { return mask_ + 1; }
    std::int64_t slotOf(std::int64_t index) const noexcept { return index & mask_; }

    BasicForkJoinTask* get(std::int64_t index) const noexcept
    {
        return slots_[static_cast<std::size_t>(index & mask_)].load(std::memory_order_acquire);
    }
    void put(std::int64_t index, BasicForkJoinTask* task) noexcept
    {
        slots_[static_cast<std::size_t>(index & mask_)].store(task, std::memory_order_release);
    }
    // Clears the slot only if it still holds `task`.
    void clearIf(std::int64_t index, BasicForkJoinTask* task) noexcept
    {
        slots_[static_cast<std::size_t>(index & mask_)].compare_exchange_strong(task, nullptr, std::memory_order_acq_rel);
    }

    // A ring of twice the capacity holding the tasks of indexes [base, sp).
    std::unique_ptr<TaskRing> grow(std::int64_t base, std::int64_t sp) const
    {
        auto bigger = std::make_unique<TaskRing>(capacity() * 2);
        for (std::int64_t i = base; i < sp; ++i)
            bigger->put(i, get(i));
        return bigger;
    }

private:
    std::int64_t mask_;
    std::unique_ptr<std::atomic<BasicForkJoinTask*>[]> slots_;
};

} // namespace hm::util::fj

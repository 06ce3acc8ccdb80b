#pragma once
// Where the idle workers of a pool wait for work: an event count.
//
// Every signal advances a counter.  A thread that found no work calls sync with the
// counter value its previous sync returned; if nothing was signalled since, it lists
// itself and parks until a releaser unparks it, the counter moves or it is interrupted.
// signal releases one waiter (one new unit of work), poolSignal all of them.
//
// Lock-free: the waiter list is a stack whose head carries a change tag next to the
// node index, so a head that was popped and pushed again between a releaser's read and
// its compare-and-set is not mistaken for the old one; and a node goes back to the
// pool only once neither its waiter nor the list holds it.
//
// Threads: sync only by the waiting thread itself; signal, poolSignal and releaseAll
// from any thread.  A thread that waits here must outlive its last sync, and the
// barrier must outlive every caller.

#include "util/fj/NodePool.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace hm::util::fj {

class BasicThread;

class PoolBarrier {
public:
    explicit PoolBarrier(int sizeHint);
    PoolBarrier(const PoolBarrier&) = delete;
    PoolBarrier& operator=(const PoolBarrier&) = delete;
    ~PoolBarrier();

    // The idle step of `thread`; returns the counter value read on entry.
    std::uint32_t sync(BasicThread* thread, std::uint32_t seenCounter);
    void signal();
    void poolSignal();
    // Releases every listed waiter without advancing the counter.
    void releaseAll();

    std::uint32_t counter() const noexcept;
    bool hasWaiters() const noexcept;
    const NodePool& nodePool() const noexcept;

private:
    struct State;

    void enqAndWait(BasicThread* thread, std::uint32_t seenCounter);
    // Clears the node's thread and unparks it; then drops the list's hold.
    void releaseNode(Node* node);

    std::unique_ptr<State> state_;
};

} // namespace hm::util::fj

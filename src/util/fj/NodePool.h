#pragma once
// The fixed set of waiter records of a PoolBarrier, so that waiting allocates nothing.
//
// A node is claimed by one waiter and may also be held by the barrier's waiter list; it
// returns to the pool only when both have let go of it (holds reaches 0), so a node is
// never reused while a releaser can still reach it.  All fields are atomics: releasers
// on other threads read them while the waiter may write them.
//
// Threads: any.  The nodes live as long as the pool.

#include <atomic>
#include <cstdint>
#include <memory>

namespace hm::util::fj {

class BasicThread;

struct Node {
    std::atomic<int> inUse{0};
    // Index + 1 of the next (earlier) waiter in the list, 0 for none.
    std::atomic<std::uint32_t> next{0};
    // The waiting thread; cleared by the releaser or by the waiter when it stops waiting.
    std::atomic<BasicThread*> thread{nullptr};
    // The barrier counter the waiter saw when it enqueued.
    std::atomic<std::uint32_t> counter{0};
    // Owners that still reach the node: its waiter and, while listed, the list.
    std::atomic<int> holds{0};
};

class NodePool {
public:
    // At least 4 nodes per expected waiter, rounded up to a power of two.
    explicit NodePool(int sizeHint);

    int poolSize() const noexcept { return poolSize_; }
    // Spins until a free node can be claimed.
    Node* findAvailableNode();
    void makeNodeAvailable(Node* node);

    // Drops one hold; the last one makes the node available.
    void release(Node* node);

    Node& at(std::uint32_t index) noexcept { return nodes_[index]; }
    std::uint32_t indexOf(const Node* node) const noexcept { return static_cast<std::uint32_t>(node - nodes_.get()); }
    // Nodes currently claimed.
    int inUseCount() const noexcept;

private:
    int poolSize_;
    std::unique_ptr<Node[]> nodes_;
    std::atomic<std::uint32_t> cursor_{0};
};

} // namespace hm::util::fj

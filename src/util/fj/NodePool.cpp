/*
 * Hands out waiter records from a fixed array, using a shared cursor to spread the claims and an
 * atomic flag to settle who owns a node. PoolBarrier sets the holds itself after a claim and gives
 * them up through release.
 */
#include "util/fj/NodePool.h"

#include "util/log/Severities.h"

#include <thread>

namespace hm::util::fj {

using hm::logging::formatPointer;

NodePool::NodePool(int sizeHint) : poolSize_(1)
{
    // A negative hint counts as 0 and leaves one node; a hint of 5 wants 20 and gets 32.
    const long long wanted = 4LL * (sizeHint < 0 ? 0 : sizeHint);
    while (poolSize_ < wanted)
        poolSize_ *= 2;
    nodes_ = std::make_unique<Node[]>(static_cast<std::size_t>(poolSize_));
    HM_LOG(FJ_NOTICE, "NodePool::ctor ", formatPointer(this), " poolSize ", poolSize_);
}

Node* NodePool::findAvailableNode()
{
    const std::uint32_t mask = static_cast<std::uint32_t>(poolSize_ - 1);
    // attempt starts at 1, so with 8 nodes the yield comes after tries 8, 16 and so on.
    for (std::uint32_t attempt = 1;; ++attempt) {
        const std::uint32_t i = (cursor_.fetch_add(1, std::memory_order_relaxed) + 1) & mask;
        Node& node = nodes_[i];
        int expected = 0;
        if (node.inUse.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            HM_LOG(FJ_DEBUG, "Node::findAvailableNode ", formatPointer(&node), " inUse=", node.inUse.load());
            return &node;
        }
        // Every node is busy only while more threads wait than the pool was sized for.
        if ((attempt & mask) == 0)
            std::this_thread::yield();
    }
}

void NodePool::makeNodeAvailable(Node* node)
{
    HM_LOG(FJ_DEBUG, "Node::makeNodeAvailable ", formatPointer(node), " ", node->inUse.load());
    int expected = 1;
    if (!node->inUse.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
        HM_LOG(FJ_EMERGENCY, "Node::makeNodeAvailable ", formatPointer(node), " wasn't marked inUse");
        node->inUse.store(0, std::memory_order_release);
    }
}

void NodePool::release(Node* node)
{
    // fetch_sub returns the count before the drop, so 1 means the last hold has just gone.
    if (node->holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
        makeNodeAvailable(node);
}

int NodePool::inUseCount() const noexcept
{
    int n = 0;
    for (int i = 0; i < poolSize_; ++i)
        n += nodes_[i].inUse.load(std::memory_order_acquire) != 0;
    return n;
}

} // namespace hm::util::fj

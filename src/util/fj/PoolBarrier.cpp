#include "util/fj/PoolBarrier.h"

#include "util/fj/BasicThread.h"
#include "util/log/Severities.h"

namespace hm::util::fj {

using hm::logging::formatPointer;

namespace {

// The list head: low half node index + 1 (0 for an empty list), high half a tag that
// every change of the head advances.
constexpr std::uint64_t makeHead(std::uint32_t index1, std::uint32_t tag) noexcept
{
    return static_cast<std::uint64_t>(tag) << 32 | index1;
}
constexpr std::uint32_t headIndex(std::uint64_t head) noexcept { return static_cast<std::uint32_t>(head); }
constexpr std::uint32_t headTag(std::uint64_t head) noexcept { return static_cast<std::uint32_t>(head >> 32); }

} // namespace

struct PoolBarrier::State {
    explicit State(int sizeHint) : nodes(sizeHint) {}

    std::atomic<std::uint32_t> counter{0};
    std::atomic<std::uint64_t> head{0};
    NodePool nodes;
};

PoolBarrier::PoolBarrier(int sizeHint) : state_(std::make_unique<State>(sizeHint))
{
    HM_LOG(FJ_INFO, "PoolBarrier::ctor ", formatPointer(this), " sizeHint ", sizeHint);
}

PoolBarrier::~PoolBarrier()
{
    HM_LOG(FJ_INFO, "PoolBarrier::dtor ", formatPointer(this));
}

std::uint32_t PoolBarrier::counter() const noexcept
{
    return state_->counter.load(std::memory_order_seq_cst);
}

bool PoolBarrier::hasWaiters() const noexcept
{
    return headIndex(state_->head.load(std::memory_order_seq_cst)) != 0;
}

const NodePool& PoolBarrier::nodePool() const noexcept
{
    return state_->nodes;
}

std::uint32_t PoolBarrier::sync(BasicThread* thread, std::uint32_t seenCounter)
{
    HM_LOG(FJ_INFO, "PoolBarrier sync ", formatPointer(thread), " ", seenCounter);
    const std::uint32_t c = counter();
    if (c == seenCounter)
        enqAndWait(thread, seenCounter);
    // A thread released by a signal passes the wake on to the rest.  Only then: when
    // waking without a new signal passed it on too, idle threads would keep waking
    // each other for good.
    if (counter() != c && hasWaiters())
        releaseAll();
    HM_LOG(FJ_INFO, "PoolBarrier sync done counter=", counter());
    return c;
}

void PoolBarrier::enqAndWait(BasicThread* thread, std::uint32_t seen)
{
    State& s = *state_;
    HM_LOG(FJ_NOTICE, "PoolBarrier enqAndWait ", formatPointer(thread), " ", seen, " counter=", counter());
    Node* n = s.nodes.findAvailableNode();
    const std::uint32_t index1 = s.nodes.indexOf(n) + 1;
    n->thread.store(thread, std::memory_order_relaxed);
    n->counter.store(seen, std::memory_order_relaxed);
    n->holds.store(1, std::memory_order_relaxed);

    bool enqueued = false;
    std::uint64_t h = s.head.load(std::memory_order_seq_cst);
    for (;;) {
        const std::uint32_t hi = headIndex(h);
        n->next.store(hi, std::memory_order_relaxed);
        if ((hi != 0 && s.nodes.at(hi - 1).counter.load(std::memory_order_acquire) != seen) || counter() != seen)
            break;
        // From the publication on, the list holds the node too.
        n->holds.store(2, std::memory_order_relaxed);
        if (s.head.compare_exchange_weak(h, makeHead(index1, headTag(h) + 1), std::memory_order_seq_cst)) {
            enqueued = true;
            break;
        }
        n->holds.store(1, std::memory_order_relaxed);
    }

    if (enqueued && !thread->isInterrupted()) {
        for (;;) {
            BasicThread* listed = n->thread.load(std::memory_order_seq_cst);
            if (listed == nullptr || counter() != seen)
                break;
            if (listed != thread) {
                HM_LOG(FJ_EMERGENCY, "node->thread != thread: ", formatPointer(listed), " ", formatPointer(thread));
                break;
            }
            thread->park();
            if (thread->isInterrupted())
                break;
        }
    }
    n->thread.store(nullptr, std::memory_order_seq_cst);
    s.nodes.release(n);
}

void PoolBarrier::releaseNode(Node* node)
{
    if (BasicThread* t = node->thread.exchange(nullptr, std::memory_order_seq_cst))
        t->unpark();
    state_->nodes.release(node);
}

void PoolBarrier::signal()
{
    State& s = *state_;
    std::uint32_t c = counter();
    HM_LOG(FJ_NOTICE, "PoolBarrier signal counter=", c);
    // No retry: a failure means another thread has just advanced the counter.
    s.counter.compare_exchange_strong(c, c + 1, std::memory_order_seq_cst);

    std::uint64_t h = s.head.load(std::memory_order_seq_cst);
    if (headIndex(h) != 0) {
        Node* node = &s.nodes.at(headIndex(h) - 1);
        // Valid if the compare-and-set below wins: the tag proves the node stayed listed.
        const std::uint32_t next = node->next.load(std::memory_order_acquire);
        if (s.head.compare_exchange_strong(h, makeHead(next, headTag(h) + 1), std::memory_order_seq_cst)) {
            BasicThread* t = node->thread.exchange(nullptr, std::memory_order_seq_cst);
            if (t) {
                HM_LOG(FJ_INFO, "PoolBarrier signal ", c, " release only ", formatPointer(t));
                t->unpark();
            }
            s.nodes.release(node);
            if (!t && hasWaiters())
                releaseAll();
        } else if (hasWaiters()) {
            releaseAll();
        }
    }
    HM_LOG(FJ_INFO, "PoolBarrier signal done counter=", counter());
}

void PoolBarrier::poolSignal()
{
    const std::uint32_t c = state_->counter.fetch_add(1, std::memory_order_seq_cst) + 1;
    HM_LOG(FJ_NOTICE, "PoolBarrier poolSignal counter=", c);
    releaseAll();
}

void PoolBarrier::releaseAll()
{
    State& s = *state_;
    HM_LOG(FJ_INFO, "PoolBarrier::releaseAll");
    std::uint64_t h = s.head.load(std::memory_order_seq_cst);
    while (headIndex(h) != 0 && !s.head.compare_exchange_weak(h, makeHead(0, headTag(h) + 1), std::memory_order_seq_cst)) {
    }
    // The taken nodes stay held by the list until each has been read.
    for (std::uint32_t i = headIndex(h); i != 0;) {
        Node* node = &s.nodes.at(i - 1);
        i = node->next.load(std::memory_order_acquire);
        releaseNode(node);
    }
    HM_LOG(FJ_INFO, "PoolBarrier::releaseAll done");
}

} // namespace hm::util::fj

/*
 * Hands out 256-byte-aligned pixel blocks cut from host buffers, with heap blocks as the fallback.
 * allocate tries a kept block, then alloc, which reaches the host through a signal, and last
 * allocateFromHeap; deallocate finds out which source a block came from and sends it back there or
 * keeps it. The sets fromPS and fromMalloc record what is out and share one mutex with the kept
 * blocks, while the atomics marshalling and waitingWorkers let the main thread stop serving
 * workers without stranding one. Every call to the host's New or Dispose happens in the two slots.
 */
#include "plugin/ps/HostPixelPool.h"

#include "plugin/host/HostSuites.h"
#include "plugin/host/PSWrapperError.h"
#include "tincture/MallocBufferAllocator.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

namespace hm {

namespace {

using namespace hm::logging;

using Byte = unsigned char;
// Must stay a power of two, since handOut rounds down with the mask ~(kAlignment - 1).
constexpr std::uintptr_t kAlignment = 256;
// From the host block's start to the caller's block, before rounding down.
constexpr std::uintptr_t kOffset = 272;
// kOffset is kAlignment + kHeader: rounding down loses at most 255 bytes, which leaves at least 17
// in front of the caller's block, enough for this header.
constexpr std::size_t kHeader = 16;

bool is_aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kAlignment == 0; }

void sleepMicros(unsigned us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

} // namespace

PhotoshopBufferAllocator::PhotoshopBufferAllocator(SPBasicSuite* basic, Sleep sleep_)
    : mallocPool(makeMallocBufferAllocator()), fromMalloc(11), fromPS(11),
      sleep(sleep_ ? std::move(sleep_) : Sleep(&sleepMicros))
{
    HM_LOG(PS_NOTICE, "PixelPool PhotoshopBufferAllocator::ctor ", formatPointer(this));
    // The slots must run on the thread whose event loop serves the workers.
    HM_ASSERT(onMainThread());
    // A host that refuses the suite refuses the call; it is no fault of ours.
    try {
        suite = std::make_unique<BufferSuite>(basic);
    } catch (const PSWrapperError& e) {
        HM_LOG(PS_EMERGENCY, "PixelPool::ctor failed to acquire PSBufferSuite: ", e.what());
        throw;
    }

    // All three connections are tried before the assertion, so the log names each one that failed.
    bool success = true;
    HM_LOG(PS_NOTICE, "PixelPool connecting deallocateBuffer");
    // With no connection type given, Qt calls the slot directly when the signal is emitted on this
    // object's thread and queues it otherwise, which is why one signal serves both cases here.
    if (!connect(this, &PhotoshopBufferAllocator::deallocateBuffer, this, &PhotoshopBufferAllocator::doDeallocateBuffer)) {
        HM_LOG(PS_NOTICE, "PixelPool connect deallocateBuffer failed");
        success = false;
    }
    HM_LOG(PS_NOTICE, "PixelPool connecting allocateBufferFromMainThread");
    if (!connect(this, &PhotoshopBufferAllocator::allocateBufferFromMainThread, this,
                 &PhotoshopBufferAllocator::doAllocateBuffer, Qt::DirectConnection)) {
        HM_LOG(PS_NOTICE, "PixelPool connect allocateBufferFromMainThread failed");
        success = false;
    }
    HM_LOG(PS_NOTICE, "PixelPool connecting allocateBufferFromWorkerThread");
    // Allocation needs two signals because a blocking queued emit from the receiver's own thread
    // would deadlock.
    if (!connect(this, &PhotoshopBufferAllocator::allocateBufferFromWorkerThread, this,
                 &PhotoshopBufferAllocator::doAllocateBuffer, Qt::BlockingQueuedConnection)) {
        HM_LOG(PS_NOTICE, "PixelPool connect allocateBufferFromWorkerThread failed");
        success = false;
    }
    HM_ASSERT_F(success, "Couldn't setup PS PixelPool signals");
    HM_LOG(PS_NOTICE, "PixelPool PhotoshopBufferAllocator ctor done");
}

PhotoshopBufferAllocator::~PhotoshopBufferAllocator()
{
    // Returns that workers queued and no event loop delivered would stay with the host,
    // and so would the kept blocks.
    if (onMainThread()) {
        // Must run in this body: once QObject's destructor is reached, calls still queued for the
        // object are dropped. The suite is a member and so is still alive here.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        releaseKept();
    }
    const Counts now = counts();
    HM_LOG(PS_NOTICE, "PixelPool PhotoshopBufferAllocator::dtor ", formatPointer(this), " total now ", total.load(),
           ", fromPS size ", now.hostBlocks, ", fromMalloc size ", now.heapBlocks);
}

bool PhotoshopBufferAllocator::onMainThread()
{
    // Without an application every thread counts as a worker, and the constructor's assertion
    // fails.
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && app->thread() == QThread::currentThread();
}

void PhotoshopBufferAllocator::doAllocateBuffer(int size, char** result)
{
    HM_FATAL_ASSERT(QCoreApplication::instance()->thread() == QThread::currentThread());
    *result = suite->procs->New(nullptr, static_cast<std::uint32_t>(size));
    // The total grows only when the host gave a block; fetch_add returns the old value, so size is
    // added again for the log.
    if (*result != nullptr) {
        const std::uint64_t now = total.fetch_add(std::uint64_t(size)) + std::uint64_t(size);
        HM_LOG(PS_NOTICE, "PSBufferSuite New ", size, " ", formatPointer(*result), " total ", now);
    } else {
        HM_LOG(PS_NOTICE, "PSBufferSuite New failed");
    }
    served.fetch_add(1, std::memory_order_release);
}

void PhotoshopBufferAllocator::doDeallocateBuffer(char* block, int size)
{
    // Returns before the total is reduced, as no bytes come back with a null block.
    if (block == nullptr) {
        HM_LOG(PS_NOTICE, "PSBufferSuite Dispose (null)");
        return;
    }
    // The value is not used: the acquire pairs with the release in dealloc, so what the worker did
    // with the block comes before its disposal.
    served.load(std::memory_order_acquire);
    const std::uint64_t now = total.fetch_sub(std::uint64_t(size)) - std::uint64_t(size);
    HM_LOG(PS_NOTICE, "PSBufferSuite Dispose ", formatPointer(block), " ", size, " total ", now);
    HM_FATAL_ASSERT(QCoreApplication::instance()->thread() == QThread::currentThread());
    suite->procs->Dispose(&block);
}

char* PhotoshopBufferAllocator::alloc(int size)
{
    HM_LOG(PS_DEBUG, "PhotoshopBufferAllocator::alloc ", size);
    char* result = nullptr;
    if (onMainThread()) {
        // A direct connection: the slot has filled result when emit returns.
        emit allocateBufferFromMainThread(size, &result);
    } else {
        // Counted before the flag is read: stopMarshalling then either sees this worker
        // or this worker sees the flag.
        waitingWorkers.fetch_add(1);
        if (marshalling.load()) {
            // The slot writes through a pointer into this worker's stack, which is valid because
            // the worker blocks here until the slot has run.
            emit allocateBufferFromWorkerThread(size, &result);
            served.load(std::memory_order_acquire);
        }
        // Lowered only after the answer has arrived, as stopMarshalling takes zero to mean that no
        // worker still needs the main thread.
        waitingWorkers.fetch_sub(1);
    }
    HM_LOG(PS_DEBUG, "PhotoshopBufferAllocator::alloc ", size, " got ", formatPointer(result));
    return result;
}

void PhotoshopBufferAllocator::dealloc(char* block, int size)
{
    HM_LOG(PS_DEBUG, "PhotoshopBufferAllocator::dealloc ", formatPointer(block), " ", size);
    if (!onMainThread())
        served.fetch_add(1, std::memory_order_release);
    emit deallocateBuffer(block, size);
}

void PhotoshopBufferAllocator::stopMarshalling()
{
    HM_ASSERT(onMainThread());
    keepFreedBlocks(false);
    // The default sequentially consistent order matters here and in alloc: each side writes one
    // variable and then reads the other, and with weaker orders both could read the old value,
    // leaving a worker blocked with nobody to serve it.
    marshalling.store(false);
    // A worker that read the flag before it changed has posted, or is about to post, its
    // request; serve them all before the caller stops processing events.
    while (waitingWorkers.load() > 0) {
        // Delivers only this object's queued calls, so no other event handler runs inside the
        // wait. The yield covers a worker that is counted but has not posted yet.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        QThread::yieldCurrentThread();
    }
}

void PhotoshopBufferAllocator::resumeMarshalling() { marshalling.store(true); }

void PhotoshopBufferAllocator::keepFreedBlocks(bool keep)
{
    HM_ASSERT(onMainThread());
    {
        // deallocate reads the flag under the same mutex, so once it is false no block can be
        // added behind releaseKept's back. The inner scope ends first because releaseKept locks
        // the mutex again and it is not recursive.
        const std::lock_guard<std::mutex> lock(mutex);
        keeping = keep;
    }
    if (!keep)
        releaseKept();
}

char* PhotoshopBufferAllocator::takeKept(int hostSize)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Only an exact size matches. A list emptied by earlier takes stays in the map, hence the
    // second test.
    const auto i = kept.find(hostSize);
    if (i == kept.end() || i->second.empty())
        return nullptr;
    char* b = i->second.back();
    i->second.pop_back();
    --keptCount;
    // Recorded before the lock goes, so that no other request can see it free.
    fromPS.emplace(b, hostSize);
    return b;
}

bool PhotoshopBufferAllocator::releaseKept()
{
    // The blocks are moved to a local map so that the lock is gone before dealloc emits signals.
    // On a worker, true means the returns are queued, not that the host has them yet.
    std::unordered_map<int, std::vector<char*>> blocks;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (keptCount == 0)
            return false;
        blocks.swap(kept);
        keptCount = 0;
    }
    for (auto& [size, list] : blocks)
        for (char* b : list)
            dealloc(b, size);
    return true;
}

void* PhotoshopBufferAllocator::handOut(char* b, int hostSize)
{
    Byte* pOrig = reinterpret_cast<Byte*>(b);
    // For b = 1000: 1272 rounds down to 1024 and the header sits at 1008. The tightest case is b =
    // 1007, where 1279 also gives 1024 and the header starts one byte into the host block.
    Byte* p = reinterpret_cast<Byte*>((reinterpret_cast<std::uintptr_t>(pOrig) + kOffset) & ~(kAlignment - 1));
    Byte* ppOrig = p - kHeader;
    HM_FATAL_ASSERT((Byte*)ppOrig >= pOrig);
    std::memcpy(ppOrig, &b, sizeof b);
    HM_LOG(PS_INFO, "PixelPool PS allocate ", std::size_t(hostSize) - PADDING_SIZE, " ", formatPointer(p), " (",
           hostSize, ") total ", total.load());
    HM_FATAL_ASSERT(is_aligned(p));
    return p;
}

void* PhotoshopBufferAllocator::allocate(std::size_t n, std::uintptr_t)
{
    // The padding is subtracted from the limit, not added to n, so a huge n cannot wrap round. The
    // largest request for the host is 2147483367 bytes, which makes hostSize exactly INT_MAX.
    if (n > std::size_t(INT_MAX) - PADDING_SIZE) {
        HM_LOG(PS_CRITICAL, "PixelPool ", n, " bytes are beyond the host's blocks, trying malloc");
        return allocateFromHeap(n);
    }
    const int hostSize = static_cast<int>(n + PADDING_SIZE);

    if (char* b = takeKept(hostSize))
        return handOut(b, hostSize);
    unsigned wait = kFirstWaitMicros;
    // The count goes up only after a sleep, so a retry that follows releaseKept uses up no
    // attempt. Ten refusals sleep 1023 ms in total.
    for (int attempt = 0; attempt < kAttempts;) {
        if (char* b = alloc(hostSize)) {
            try {
                const std::lock_guard<std::mutex> lock(mutex);
                fromPS.emplace(b, hostSize);
            } catch (...) {
                // The lock_guard has already been destroyed when the handler runs, so the mutex is
                // free while the block goes back.
                dealloc(b, hostSize);
                throw;
            }
            return handOut(b, hostSize);
        }
        // Kept blocks of other sizes make room: their returns reach the main thread
        // before the next request does.
        if (releaseKept())
            continue;
        // From here on alloc gives a worker null without asking the host, so waiting would gain
        // nothing. The main thread can still ask and goes on to the retries.
        if (!marshalling.load() && !onMainThread()) {
            HM_LOG(PS_DEBUG, "PixelPool marshalling stopped, trying malloc");
            return allocateFromHeap(n);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!fromMalloc.empty())
                break;
        }
        HM_LOG(PS_DEBUG, "PixelPool PSBuffer New failed, will retry in ", wait, "usec");
        sleep(wait);
        wait *= 2;
        ++attempt;
    }
    HM_LOG(PS_CRITICAL, "PixelPool PSBuffer New failed, trying malloc");
    return allocateFromHeap(n);
}

void* PhotoshopBufferAllocator::allocateFromHeap(std::size_t n)
{
    // Heap blocks carry no padding and no header; their alignment comes from the heap pool and is
    // asserted below, a test that null passes as well.
    void* p = mallocPool->allocate(n, 0);
    if (p != nullptr) {
        try {
            const std::lock_guard<std::mutex> lock(mutex);
            fromMalloc.insert(p);
            ++heapTaken;
        } catch (...) {
            // A block that could not be recorded is given back, because deallocate would take it
            // for a host block.
            mallocPool->deallocate(p, n);
            throw;
        }
    }
    HM_LOG(PS_INFO, "PixelPool PS allocate ", n, " ", formatPointer(p), " (0) total ", total.load());
    HM_FATAL_ASSERT(is_aligned(p));
    return p;
}

void PhotoshopBufferAllocator::deallocate(void* block, std::size_t n)
{
    if (block == nullptr)
        return;
    std::unique_lock<std::mutex> lock(mutex);
    // Asked first because a heap block has no header: the bytes in front of it do not belong to it
    // and must not be read.
    if (fromMalloc.erase(block) != 0) {
        lock.unlock();
        mallocPool->deallocate(block, n);
    } else {
        char* b;
        std::memcpy(&b, static_cast<Byte*>(block) - kHeader, sizeof b);
        const auto i = fromPS.find(b);
        HM_FATAL_ASSERT(i != fromPS.end());
        const std::size_t sz = std::size_t(i->second);
        // The caller's n has to match the request: for n = 1000 the recorded size must be 1280.
        HM_FATAL_ASSERT(sz == n + PADDING_SIZE);
        // Erased before the host gets the block back: the host may hand out the same address
        // again, and emplace would then leave the stale entry in place.
        fromPS.erase(i);
        // The outcome is held in a local because another thread may take the kept block as soon as
        // the lock is released.
        bool isKept = false;
        if (keeping) {
            try {
                kept[int(sz)].push_back(b);
                ++keptCount;
                isKept = true;
            } catch (const std::bad_alloc&) {
                // No room to note it: the block goes back to the host instead.
            }
        }
        lock.unlock();
        if (isKept) {
            HM_LOG(PS_INFO, "PixelPool PS deallocate ", formatPointer(block), " ", n, " kept");
            return;
        }
        dealloc(b, static_cast<int>(sz));
    }
    // When a worker returned the block, its disposal may still be queued, and the total logged
    // here then still includes it.
    HM_LOG(PS_INFO, "PixelPool PS deallocate ", formatPointer(block), " ", n, " total ", total.load());
}

// Counts whole host blocks, padding and kept ones included, but no heap blocks: a request of 1000
// bytes adds 1280.
std::uint64_t PhotoshopBufferAllocator::totalBytes() const { return total.load(); }

PhotoshopBufferAllocator::Counts PhotoshopBufferAllocator::counts() const
{
    // One lock covers all four numbers, so they describe the same moment. They are matched to the
    // fields of Counts by position.
    const std::lock_guard<std::mutex> lock(mutex);
    return {fromPS.size(), fromMalloc.size(), heapTaken, keptCount};
}

boost::shared_ptr<PixelPool> makePhotoshopPixelPool(SPBasicSuite* basic)
{
    // No Sleep is passed, so retries really sleep. The last owner should let go on the main
    // thread, since elsewhere the destructor skips delivering queued returns and releasing kept
    // blocks.
    return boost::shared_ptr<PixelPool>(new PhotoshopBufferAllocator(basic));
}

} // namespace hm

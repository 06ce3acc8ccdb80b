#pragma once
// The filter plug-in's pixel pool: the engine's blocks come from the host's buffer
// memory, and from the heap only when the host has none left.
//
// The host's buffer suite may be called on the host's main thread only (the Qt
// application's thread), while the engine allocates on its workers.  A worker's request
// therefore travels to the main thread as a blocking queued signal that the main
// thread's event loop serves; a worker's return is queued and the worker goes on.  So
// work that allocates on workers may be waited for only by a main thread that keeps
// processing events, or after stopMarshalling(): from then on workers take heap blocks
// and nothing waits for the main thread.
//
// Block layout, for a request of n bytes: the host block b is n + PADDING_SIZE bytes;
// the caller's block a is b + 272 rounded down to a multiple of 256, so that
// b + 16 <= a and a + n <= b + n + PADDING_SIZE; the 8 bytes at a - 16 hold b.
//
// During a run (keepFreedBlocks) a host block the engine returns is kept and handed out
// again for a request of the same size, with no trip to the main thread; the kept blocks
// go back to the host when keeping ends (stopMarshalling ends it too), when the host
// refuses a block (then the request is asked again at once), and at the destructor.
//
// A refused host block is asked for again up to 10 times in all, sleeping 1 ms, 2 ms,
// 4 ms ... 512 ms after each refusal, and then taken from the heap pool; while any heap
// block is out, a refusal goes to the heap at once, so a host that has run out does not
// slow every later tile down.  A request whose host size would not fit an int goes to
// the heap as well.
//
// allocate and deallocate may be called on any thread; the constructor, the destructor,
// the slots and stopMarshalling/resumeMarshalling on the main thread only.  The maps are
// guarded by a mutex that is never held while the host is called or a signal emitted.

#include "tincture/PixelPool.h"

#include "plugin/hostapi/HostBasicSuite.h"

#include <QObject>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hm {

struct BufferSuite;
struct MallocBufferAllocator;

class PhotoshopBufferAllocator : public QObject, public PixelPool {
    Q_OBJECT

public:
    static constexpr std::size_t PADDING_SIZE = 280;
    static constexpr int kAttempts = 10;
    static constexpr unsigned kFirstWaitMicros = 1000;

    // The pause between two host attempts; tests record it instead of sleeping.
    using Sleep = std::function<void(unsigned micros)>;

    // Acquires the host's buffer suite through basic: a refused suite, or no Qt
    // application on this thread, raises the assertion error (std::logic_error).
    explicit PhotoshopBufferAllocator(SPBasicSuite* basic, Sleep sleep = {});
    // Delivers the returns still queued to the host (on the main thread) and releases
    // the suite; blocks still held by the engine are not returned.
    ~PhotoshopBufferAllocator() override;

    // A 256-byte-aligned block of at least n bytes.  Throws std::bad_alloc (or the heap
    // pool's std::length_error) when neither the host nor the heap has room.
    void* allocate(std::size_t n, std::uintptr_t hint) override;
    // Returns a block of allocate(n) with the same n (a different n ends the process).
    void deallocate(void* block, std::size_t n) override;
    // Bytes currently held from the host.
    std::uint64_t totalBytes() const override;

    // A host block of size bytes, made on the main thread; null when the host refuses or
    // a worker asks while marshalling is stopped.
    char* alloc(int size);
    // Hands a host block back, on the main thread (queued when called on a worker).
    void dealloc(char* block, int size);

    // Main thread, before it waits for the engine without processing events (a wait,
    // a shutdown): workers already waiting for a host block are served, later worker
    // requests take heap blocks.  resumeMarshalling sends them to the host again.
    void stopMarshalling();
    void resumeMarshalling();

    // Main thread: true keeps the host blocks the engine returns for reuse; false (and
    // stopMarshalling) hands the kept ones back to the host.
    void keepFreedBlocks(bool keep);

    struct Counts {
        std::size_t hostBlocks = 0; // out now
        std::size_t heapBlocks = 0; // out now
        std::size_t heapTaken = 0;  // since construction
        std::size_t keptBlocks = 0; // held from the host for reuse now
    };
    Counts counts() const;

signals:
    void allocateBufferFromMainThread(int size, char** result);
    void allocateBufferFromWorkerThread(int size, char** result);
    void deallocateBuffer(char* block, int size);

public slots:
    void doAllocateBuffer(int size, char** result);
    void doDeallocateBuffer(char* block, int size);

private:
    static bool onMainThread();
    void* allocateFromHeap(std::size_t n);
    // The caller's block inside host block b, its header written and b recorded.
    void* handOut(char* b, int hostSize);
    // A kept host block of hostSize bytes, or null.
    char* takeKept(int hostSize);
    // Hands every kept block back to the host; false when none was kept.
    bool releaseKept();

    std::unique_ptr<BufferSuite> suite;
    // Changed on the main thread only; read anywhere for the log.
    std::atomic<std::uint64_t> total{0};
    boost::shared_ptr<MallocBufferAllocator> mallocPool;
    mutable std::mutex mutex;
    std::unordered_set<void*> fromMalloc;
    // The host's block -> the size asked of the host for it.
    std::unordered_map<char*, int> fromPS;
    // Host blocks returned by the engine and kept, by their host size.
    std::unordered_map<int, std::vector<char*>> kept;
    std::size_t keptCount = 0;
    bool keeping = false;
    std::size_t heapTaken = 0;
    Sleep sleep;
    std::atomic<bool> marshalling{true};
    // Workers between deciding to marshal and being served.
    std::atomic<int> waitingWorkers{0};
    // Orders a block's hand-over between a worker and the main thread in terms that
    // tools see: the queued connection's own locks are inside Qt.
    std::atomic<std::uint64_t> served{0};
};

// The pool of a filter call, over the host's basic suite (main thread).
boost::shared_ptr<PixelPool> makePhotoshopPixelPool(SPBasicSuite* basic);

} // namespace hm

// hm-bench hostpool: what a worker's tile block from the host's memory costs.
//
//   hm-bench hostpool [--workers N] [--allocs M] [--size BYTES]
//
// N workers each take and return M blocks of host memory over the test host while the
// main thread runs its event loop, as it does during a run inside the host: roundtrip_us
// is one worker's wait for its block (median and 99th percentile), from the request to
// the block made on the main thread.  heap_us is the same loop with marshalling stopped
// (workers take heap blocks), the reference for what the trip to the main thread adds.

#include "Bench.h"

#include "hosttest/fakehost/FakeHost.h"
#include "plugin/ps/HostPixelPool.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Microseconds of every allocate call of `workers` threads taking `allocs` blocks each,
// the main thread serving them from its event loop.
std::vector<double> takeBlocks(hm::PhotoshopBufferAllocator& pool, int workers, int allocs, std::size_t size)
{
    std::vector<std::vector<double>> times(static_cast<std::size_t>(workers));
    QEventLoop loop;
    std::atomic<int> running{workers};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            std::vector<double>& mine = times[std::size_t(w)];
            mine.reserve(std::size_t(allocs));
            for (int i = 0; i < allocs; ++i) {
                const auto start = std::chrono::steady_clock::now();
                void* p = pool.allocate(size, 0);
                mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
                static_cast<unsigned char*>(p)[0] = 1;
                pool.deallocate(p, size);
            }
            if (running.fetch_sub(1) == 1)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    loop.exec();
    for (std::thread& t : threads)
        t.join();
    QCoreApplication::sendPostedEvents();
    std::vector<double> all;
    for (const auto& mine : times)
        all.insert(all.end(), mine.begin(), mine.end());
    return all;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    const auto at = std::size_t(q * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(at), v.end());
    return v[at];
}

int hostPoolBench(const hm::bench::Args& args)
{
    const int workers = hm::bench::workerCount(hm::bench::option(args, "--workers", "8"));
    const int allocs = hm::bench::positiveCount(hm::bench::option(args, "--allocs", "2000"), "--allocs");
    const long size = hm::bench::positiveCount(hm::bench::option(args, "--size", "524288"), "--size");

    int argc = 1;
    char name[] = "hm-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    hm::fake::FakeHost host;
    std::vector<double> host_us, heap_us;
    std::size_t left = 0;
    {
        hm::PhotoshopBufferAllocator pool(host.basic());
        host_us = takeBlocks(pool, workers, allocs, std::size_t(size));
        pool.stopMarshalling();
        heap_us = takeBlocks(pool, workers, allocs, std::size_t(size));
        left = pool.counts().hostBlocks + pool.counts().heapBlocks;
    }
    hm::bench::print("roundtrip_us", hm::bench::median(host_us), "us");
    hm::bench::print("roundtrip_p99_us", percentile(host_us, 0.99), "us");
    hm::bench::print("heap_us", hm::bench::median(heap_us), "us");
    hm::bench::print("host_blocks", double(host.uses("Buffer.New")), "blocks");
    hm::bench::print("blocks_left", double(left + host.liveBuffers()), "blocks");
    return 0;
}

const hm::bench::Register reg("hostpool", hostPoolBench);

} // namespace

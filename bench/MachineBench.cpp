// hm-bench machine: what this machine itself gives N threads, without the engine, as
// the ceiling for the filters' 1-worker against N-worker figures.
//
//   hm-bench machine [--workers N] [--reps R]
//
// Each figure is the best of R runs.
//  - alu: each thread runs the same chain-free integer arithmetic (bound by the
//    processor's arithmetic units, like a filter's per-pixel work).  alu_scaling is
//    N times the 1-thread time over the N-thread time.
//  - memcpy: 72 MiB (a 24-megapixel RGB8 image) copied in 768-byte rows (one tile row),
//    split between the threads, into memory already touched.  memcpy_scaling is the
//    1-thread time over the N-thread time.

#include "Bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace hm::bench;

// Eight independent chains of adds, shifts and xors: no memory, no dependency between
// iterations beyond each chain's own.
std::uint64_t alu(long steps, std::uint64_t seed)
{
    std::uint64_t a = seed, b = seed * 3 + 1, c = seed * 7 + 5, d = seed ^ 0x9e3779b97f4a7c15ull;
    std::uint64_t e = 11, f = 13, g = 17, h = 19;
    for (long k = 0; k < steps; ++k) {
        a += b ^ (c >> 3);
        b += c ^ (d << 1);
        c += d ^ (a >> 2);
        d += a ^ (b << 3);
        e += f ^ (g >> 3);
        f += g ^ (h << 1);
        g += h ^ (e >> 2);
        h += e ^ (f << 3);
    }
    return a + b + c + d + e + f + g + h;
}

// The best wall time of reps runs of body(i) on threads 0 .. n-1.
template <class Body>
double bestMs(int n, int reps, Body body)
{
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&body, i] { body(i); });
        for (std::thread& t : threads)
            t.join();
        best = std::min(best, msSince(start));
    }
    return best;
}

int machineBench(const Args& args)
{
    const int workers = workerCount(option(args, "--workers", "8"));
    const int reps = positiveCount(option(args, "--reps", "5"), "--reps");

    constexpr long kSteps = 100'000'000;
    // Each result is stored where another thread could read it, so none is dropped.
    std::vector<std::uint64_t> sink(std::size_t(workers), 0);
    const auto aluBody = [&sink](int i) { sink[std::size_t(i)] = alu(kSteps, std::uint64_t(i) + 1); };
    const double alu1 = bestMs(1, reps, aluBody);
    const double aluN = bestMs(workers, reps, aluBody);
    print("alu_ms_1_thread", alu1, "ms");
    print("alu_ms_per_thread_at_workers", aluN, "ms");
    print("alu_scaling", workers * alu1 / aluN, "x");

    constexpr std::size_t kBytes = std::size_t(72) << 20;
    constexpr std::size_t kRow = 768;
    std::vector<char> from(kBytes, 1), to(kBytes, 2);
    const auto copyBody = [&](int threads) {
        return [&, threads](int i) {
            const std::size_t rows = kBytes / kRow, first = rows * i / threads, last = rows * (i + 1) / threads;
            for (std::size_t r = first; r < last; ++r)
                std::memcpy(to.data() + r * kRow, from.data() + r * kRow, kRow);
        };
    };
    const double copy1 = bestMs(1, reps, copyBody(1));
    const double copyN = bestMs(workers, reps, copyBody(workers));
    print("memcpy_ms_1_thread", copy1, "ms");
    print("memcpy_ms_at_workers", copyN, "ms");
    print("memcpy_scaling", copy1 / copyN, "x");
    return 0;
}

const Register reg("machine", machineBench);

} // namespace

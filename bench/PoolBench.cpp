// hm-bench pool: fork/join throughput and overhead of the work-stealing pool.
//
//   hm-bench pool [--workers N] [--reps R]
//
// A compute-bound recursive split of a large array (real work per leaf), timed with N
// workers and with one; and a split down to single elements with trivial leaves, whose
// time per task is the pool's own cost of forking and joining one task.

#include "Bench.h"

#include "util/fj/ForkJoinPool.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/RecursiveAction.h"
#include "util/fj/Submission.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using namespace hm::util::fj;

// Sums f(x) over a range: halves it, forks the left half, computes the right one.
class SplitTask : public RecursiveAction {
public:
    SplitTask(const double* data, std::size_t n, std::size_t leaf, int rounds, std::atomic<long>& tasks)
        : data_(data), n_(n), leaf_(leaf), rounds_(rounds), tasks_(tasks)
    {
    }
    double result = 0;

protected:
    void compute() override
    {
        if (n_ <= leaf_) {
            double acc = 0;
            for (std::size_t i = 0; i < n_; ++i) {
                double x = data_[i];
                for (int r = 0; r < rounds_; ++r)
                    x = std::sqrt(x * x + 1.0) * 0.5 + 0.25;
                acc += x;
            }
            result = acc;
            return;
        }
        tasks_.fetch_add(2, std::memory_order_relaxed);
        boost::shared_ptr<SplitTask> left(new SplitTask(data_, n_ / 2, leaf_, rounds_, tasks_));
        boost::shared_ptr<SplitTask> right(new SplitTask(data_ + n_ / 2, n_ - n_ / 2, leaf_, rounds_, tasks_));
        left->fork();
        right->runTask();
        ForkJoinWorkerThread::current()->joinTask(left);
        result = left->result + right->result;
    }

private:
    const double* data_;
    std::size_t n_, leaf_;
    int rounds_;
    std::atomic<long>& tasks_;
};

struct Run {
    double seconds;
    long tasks;
    double result;
};

Run runOnce(const ForkJoinPoolPtr& pool, const std::vector<double>& data, std::size_t leaf, int rounds)
{
    std::atomic<long> tasks{1};
    boost::shared_ptr<SplitTask> root(new SplitTask(data.data(), data.size(), leaf, rounds, tasks));
    const auto start = std::chrono::steady_clock::now();
    pool->submit(root)->awaitInvoke();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {s, tasks.load(), root->result};
}

// Best of `reps` runs on a fresh pool of `workers`.
Run best(int workers, int reps, const std::vector<double>& data, std::size_t leaf, int rounds)
{
    ForkJoinPoolPtr pool(new ForkJoinPool(workers));
    pool->startWorkers();
    runOnce(pool, data, leaf, rounds); // warm-up
    Run b{1e300, 0, 0};
    for (int r = 0; r < reps; ++r) {
        const Run run = runOnce(pool, data, leaf, rounds);
        if (run.seconds < b.seconds)
            b = run;
    }
    pool->terminate();
    return b;
}

int poolBench(const hm::bench::Args& args)
{
    const int workers = hm::bench::workerCount(hm::bench::option(args, "--workers", "8"));
    const int reps = hm::bench::positiveCount(hm::bench::option(args, "--reps", "3"), "--reps");

    std::vector<double> data(std::size_t(1) << 21);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<double>(i % 1000) * 0.001;

    // Compute-bound: 2 M elements, 120 rounds of work each, leaves of 1024 elements.
    const Run one = best(1, reps, data, 1024, 120);
    const Run many = best(workers, reps, data, 1024, 120);
    if (std::fabs(one.result - many.result) > 1e-6 * std::fabs(one.result))
        throw std::runtime_error("parallel result differs from the one-worker result");
    hm::bench::print("workers", workers, "");
    hm::bench::print("tasks", static_cast<double>(many.tasks), "");
    hm::bench::print("tasks_per_s", static_cast<double>(many.tasks) / many.seconds, "tasks/s");
    hm::bench::print("wall_ms", many.seconds * 1e3, "ms");
    hm::bench::print("wall_ms_1_worker", one.seconds * 1e3, "ms");
    hm::bench::print("speedup", one.seconds / many.seconds, "x");

    // Trivial leaves: one task per element of a 1 M range, no work in the leaves.
    std::vector<double> small(std::size_t(1) << 20, 1.0);
    const Run trivialOne = best(1, reps, small, 1, 0);
    const Run trivialMany = best(workers, reps, small, 1, 0);
    hm::bench::print("overhead_ns_per_task", trivialOne.seconds * 1e9 / static_cast<double>(trivialOne.tasks), "ns");
    hm::bench::print("overhead_wall_ns_per_task_at_workers",
                     trivialMany.seconds * 1e9 / static_cast<double>(trivialMany.tasks), "ns");
    hm::bench::print("overhead_cpu_ns_per_task_at_workers",
                     trivialMany.seconds * workers * 1e9 / static_cast<double>(trivialMany.tasks), "ns");
    return 0;
}

const hm::bench::Register registerPool("pool", poolBench);

} // namespace

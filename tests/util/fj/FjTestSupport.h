#pragma once
// Small helpers for the fork-join tests: tasks and threads from lambdas, a gate, a
// started pool.

#include "util/fj/BasicThread.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/RecursiveAction.h"
#include "util/fj/Submission.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <thread>

namespace hm::util::fj::test {

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderTsan = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderTsan = true;
#else
constexpr bool kUnderTsan = false;
#endif
#else
constexpr bool kUnderTsan = false;
#endif

class FnTask : public RecursiveAction {
public:
    explicit FnTask(std::function<void()> f) : f_(std::move(f)) {}

protected:
    void compute() override { f_(); }

private:
    std::function<void()> f_;
};

inline boost::shared_ptr<FnTask> fnTask(std::function<void()> f)
{
    return boost::shared_ptr<FnTask>(new FnTask(std::move(f)));
}

// A thread whose body is a lambda given the thread itself, so it can park.
class FnThread : public BasicThread {
public:
    explicit FnThread(std::function<void(FnThread&)> body) : body_(std::move(body)) {}

protected:
    void run() override { body_(*this); }

private:
    std::function<void(FnThread&)> body_;
};

inline ForkJoinPoolPtr startedPool(int parallelism)
{
    ForkJoinPoolPtr pool(new ForkJoinPool(parallelism));
    pool->startWorkers();
    return pool;
}

// Runs f on a worker and waits for it; rethrows what it threw.
inline void runOnPool(const ForkJoinPoolPtr& pool, std::function<void()> f)
{
    pool->submit(fnTask(std::move(f)))->awaitInvoke();
}

class Gate {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            open_ = true;
        }
        condition_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// Polls `done` until it holds or a generous hang guard runs out.
template <class Predicate>
bool eventually(Predicate done, std::chrono::seconds guard = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

} // namespace hm::util::fj::test

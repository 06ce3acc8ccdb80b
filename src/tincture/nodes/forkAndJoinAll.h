#pragma once
// Runs tasks on the calling pool worker, forked in order: at most `chunk` of them are
// forked and unfinished at any time (so no deque overflows, whatever their number),
// none more than two chunks past the oldest one not yet joined, and every task it
// forked is joined, helping with other work while it waits.  Nothing forked here is
// still running or queued when it returns or throws, on any path: the tasks may refer
// to the caller's memory.
//
// Returns how many tasks were cancelled instead of run (a cancel sweep took them from a
// deque): their work is missing.  When a join fails, `onFailure` runs once, the tasks
// already forked are still joined, no further task is forked and the first failure is
// rethrown.  A worker interruption (pool shutdown) cuts the joins short: the forked
// rest is awaited without running new work (awaitDone), then the interruption
// goes on.  `beforeJoin` (called before each join) must not throw.  Worker threads only.
//
// forkAndJoinWhole is the form for work that makes up one tile (bands of its rows):
// a single missing part leaves the tile incomplete, so a task cancelled instead of run
// throws util::fj::TaskCancelled "tile incomplete: forked work cancelled before it ran".

#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/RecursiveAction.h"
#include "util/fj/TaskCancelled.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

namespace hm {

template <class Task, class BeforeJoin, class OnFailure>
std::size_t forkAndJoinAll(const std::vector<boost::shared_ptr<Task>>& tasks, std::size_t chunk,
                           BeforeJoin beforeJoin, OnFailure onFailure)
{
    if (tasks.empty())
        return 0;
    util::fj::ForkJoinWorkerThread* worker = util::fj::ForkJoinWorkerThread::current();
    chunk = std::max<std::size_t>(chunk, 1);
    std::exception_ptr failure;
    std::size_t cancelled = 0;
    // A sliding window in image order: more tasks are forked whenever fewer than
    // `chunk` of those forked since the oldest unjoined one are unfinished, also while
    // that one is still being waited for, so that one slow task holds back no others.
    // The run reaches no further than kSpan windows past that task, which bounds what
    // the tiles in between hold.
    constexpr std::size_t kSpan = 2;
    std::size_t forked = 0, joining = 0;
    auto topUp = [&] {
        if (failure)
            return;
        std::size_t unfinished = 0;
        for (std::size_t k = joining; k < forked; ++k)
            unfinished += !tasks[k]->isDone();
        try {
            for (; forked < tasks.size() && unfinished < chunk && forked - joining < kSpan * chunk;
                 ++forked, ++unfinished)
                tasks[forked]->fork();
        } catch (...) {
            // What was forked is still joined; nothing more is.
            failure = std::current_exception();
            onFailure();
        }
    };
    // Only a window that cannot hold every task needs topping up during the joins.
    const std::function<void()> between = tasks.size() > chunk ? std::function<void()>(topUp) : nullptr;
    topUp();
    for (std::size_t i = 0; i < forked; ++i) {
        joining = i;
        beforeJoin(i, *tasks[i]);
        std::exception_ptr failed;
        try {
            worker->joinTask(tasks[i], between);
            cancelled += tasks[i]->isCancelled();
        } catch (const boost::thread_interrupted&) {
            for (std::size_t k = i; k < forked; ++k)
                worker->awaitDone(tasks[k]);
            throw;
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed && !failure) {
            failure = failed;
            onFailure();
        }
        joining = i + 1;
        topUp();
    }
    if (failure)
        std::rethrow_exception(failure);
    return cancelled;
}

template <class Task>
void forkAndJoinWhole(const std::vector<boost::shared_ptr<Task>>& tasks)
{
    if (forkAndJoinAll(tasks, tasks.size(), [](std::size_t, Task&) {}, [] {}) != 0)
        throw util::fj::TaskCancelled("tile incomplete: forked work cancelled before it ran");
}

} // namespace hm

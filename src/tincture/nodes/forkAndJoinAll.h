#pragma once
// Runs tasks on the calling pool worker: forks them at most `chunk` at a time (so no
// deque overflows, whatever their number) and joins every task it forked, helping with
// other work while it waits.  When a join fails, `onFailure` runs once, the rest of the
// chunk is still joined (nothing forked here is left running), no further chunk is
// forked and the first failure is rethrown.  A worker interruption (pool shutdown)
// passes at once.  Worker threads only.

#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/RecursiveAction.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

namespace hm {

template <class Task, class BeforeJoin, class OnFailure>
void forkAndJoinAll(const std::vector<boost::shared_ptr<Task>>& tasks, std::size_t chunk, BeforeJoin beforeJoin,
                    OnFailure onFailure)
{
    if (tasks.empty())
        return;
    util::fj::ForkJoinWorkerThread* worker = util::fj::ForkJoinWorkerThread::current();
    chunk = std::max<std::size_t>(chunk, 1);
    std::exception_ptr failure;
    for (std::size_t begin = 0; begin < tasks.size() && !failure; begin += chunk) {
        const std::size_t end = std::min(tasks.size(), begin + chunk);
        for (std::size_t i = begin; i < end; ++i)
            tasks[i]->fork();
        for (std::size_t i = begin; i < end; ++i) {
            beforeJoin(i, *tasks[i]);
            try {
                worker->joinTask(tasks[i]);
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                    onFailure();
                }
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace hm

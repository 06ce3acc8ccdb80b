/*
 * Wraps tasks and hands them out in order, changing the deque and its atomic count under one lock
 * so that the two agree whenever the mutex is free.
 */
#include "util/fj/SubmissionQueue.h"

#include "util/log/Severities.h"
#include "util/fj/Submission.h"

namespace hm::util::fj {

using hm::logging::formatPointer;

boost::shared_ptr<Submission> SubmissionQueue::add(const TaskPtr& task, ForkJoinPool* pool)
{
    // Built before the lock is taken, so the allocation and the constructor's logging don't hold
    // up other threads.
    boost::shared_ptr<Submission> s(new Submission(task, pool));
    HM_LOG(FJ_INFO, "SubmissionQueue add task ", formatPointer(task.get()), " as ", formatPointer(s.get()));
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(s);
    size_.fetch_add(1, std::memory_order_seq_cst);
    return s;
}

boost::shared_ptr<Submission> SubmissionQueue::poll()
{
    boost::shared_ptr<Submission> s;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (queue_.empty())
            return s;
        s = std::move(queue_.front());
        queue_.pop_front();
        size_.fetch_sub(1, std::memory_order_seq_cst);
    }
    s->task()->setStolen();
    return s;
}

} // namespace hm::util::fj

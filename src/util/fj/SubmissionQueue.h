#pragma once
// The pool's first-in-first-out queue of submissions from threads outside the pool.
//
// Threads: any.  add and poll take the queue's mutex; isEmpty and notEmpty read an
// atomic count, so idle workers can look without taking the mutex.

#include "util/fj/BasicForkJoinTask.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <deque>
#include <mutex>

namespace hm::util::fj {

class ForkJoinPool;
class Submission;

class SubmissionQueue {
public:
    // Wraps `task` in a new Submission for `pool` and appends it.
    boost::shared_ptr<Submission> add(const TaskPtr& task, ForkJoinPool* pool);
    // The front submission, removed; empty when there is none.
    boost::shared_ptr<Submission> poll();

    bool isEmpty() const noexcept { return size_.load(std::memory_order_seq_cst) == 0; }
    bool notEmpty() const noexcept { return !isEmpty(); }

private:
    mutable std::mutex mutex_;
    std::deque<boost::shared_ptr<Submission>> queue_;
    std::atomic<int> size_{0};
};

} // namespace hm::util::fj

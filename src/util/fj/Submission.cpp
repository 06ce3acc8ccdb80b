#include "util/fj/Submission.h"

#include "util/log/Severities.h"
#include "util/fj/ForkJoinPool.h"

#include <boost/thread/exceptions.hpp>

namespace hm::util::fj {

using hm::logging::formatPointer;

Submission::Submission(TaskPtr task, ForkJoinPool* pool) : task_(std::move(task)), pool_(pool)
{
    HM_LOG(FJ_NOTICE, "Submission::ctor ", formatPointer(this));
    task_->setStolen();
}

Submission::~Submission()
{
    HM_LOG(FJ_NOTICE, "Submission::dtor ", formatPointer(this));
}

bool Submission::begin()
{
    int expected = NEW;
    return state_.compare_exchange_strong(expected, RUNNING, std::memory_order_seq_cst);
}

void Submission::compute()
{
    HM_LOG(FJ_INFO, "Submission ", formatPointer(this), " compute (state=", state(), ", cancelled=",
           cancelled_.load(), ")");
    if (state() == RUNNING) {
        HM_LOG(FJ_INFO, "Submission ", formatPointer(this), " starting, cancelled=", cancelled_.load());
        pool_->submissionStarted();
        if (isCancelled()) {
            HM_LOG(FJ_NOTICE, "Submission ", formatPointer(this), " cancelled, skipping");
            // The holder's cancel may not have reached the task yet.  Cancelled here too,
            // the task hears of it (onCancel, once, whoever comes first) and is never set
            // done as if it had run.
            task_->BasicForkJoinTask::cancel();
        } else {
            try {
                task_->runTask();
            } catch (const boost::thread_interrupted&) {
                // The pool is shutting down: the waiter gets a cancelled submission.
                cancelled_.fetch_add(1, std::memory_order_seq_cst);
                task_->BasicForkJoinTask::cancel();
                int running = RUNNING;
                if (state_.compare_exchange_strong(running, COMPLETED, std::memory_order_seq_cst))
                    complete();
                throw;
            } catch (...) {
                // The task's failure belongs to its waiter, not to the worker.
                if (!task_->hasException())
                    task_->setException(std::current_exception());
            }
        }
        // A wrapped task that does not set itself done must not strand its joiners.
        if (!task_->isDone())
            task_->setDone();
    }
    int running = RUNNING;
    if (state_.compare_exchange_strong(running, COMPLETED, std::memory_order_seq_cst))
        complete();
    HM_LOG(FJ_DEBUG, "Submission ", formatPointer(this), " compute done (state=", state(), ")");
}

void Submission::cancel()
{
    HM_LOG(FJ_NOTICE, "Submission ", formatPointer(this), " cancelled");
    if (cancelled_.fetch_add(1, std::memory_order_seq_cst) + 1 == 1) {
        cancelFlagged();
        task_->BasicForkJoinTask::cancel();
    }
    int running = RUNNING;
    if (state_.compare_exchange_strong(running, COMPLETED, std::memory_order_seq_cst))
        complete();
}

void Submission::onCancel()
{
    HM_LOG(FJ_NOTICE, "Submission::onCancel ", formatPointer(this));
    cancelled_.fetch_add(1, std::memory_order_seq_cst);
    task_->BasicForkJoinTask::cancel();
    // Dropped from the queue: complete it, or its waiter would wait for good.
    int expected = NEW;
    if (state_.compare_exchange_strong(expected, COMPLETED, std::memory_order_seq_cst)) {
        HM_LOG(FJ_INFO, "Submission ", formatPointer(this), " completed unstarted");
        notifyWaiters();
        return;
    }
    expected = RUNNING;
    if (state_.compare_exchange_strong(expected, COMPLETED, std::memory_order_seq_cst))
        complete();
}

void Submission::complete()
{
    HM_LOG(FJ_INFO, "Submission ", formatPointer(this), " completed");
    pool_->submissionCompleted();
    notifyWaiters();
}

void Submission::notifyWaiters()
{
    std::lock_guard<std::mutex> guard(waitLock_);
    waitCondition_.notify_all();
}

void Submission::awaitInvoke()
{
    HM_LOG(FJ_WARNING, "Submission ", formatPointer(this), " awaitInvoke");
    std::unique_lock<std::mutex> lock(waitLock_);
    bool failed = false;
    while (state() < COMPLETED) {
        HM_LOG(FJ_CRITICAL, "Submission ", formatPointer(this), " awaitInvoke waiting, state=", state());
        waitCondition_.wait(lock);
        if (task_->hasException()) {
            failed = true;
            break;
        }
    }
    if (failed || task_->hasException()) {
        HM_LOG(FJ_CRITICAL, "Submission ", formatPointer(this), " awaitInvoke EXCEPTION");
        lock.unlock();
        std::rethrow_exception(task_->exception());
    }
    HM_LOG(FJ_WARNING, "Submission ", formatPointer(this), " awaitInvoke done");
}

} // namespace hm::util::fj

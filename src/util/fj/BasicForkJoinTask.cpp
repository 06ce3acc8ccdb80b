/*
 * Keeps the shared state of a pool task: its status, its cancel count and the exception that ended
 * it. fork hands the task to the current worker, and setDone closes it from either a finished run
 * or the first cancel. A failure goes through setException or handOnException into storeException
 * and must be there before setDone, because joiners look once the status is done. rethrowJoined
 * and setException share a thread-local slot, by which a failure passing up through joins is
 * recognised as already logged.
 */
#include "util/fj/BasicForkJoinTask.h"

#include "util/Assert.h"
#include "util/escapeControlChars.h"
#include "util/log/Severities.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/TaskCancelled.h"

#include <boost/assert.hpp>
#include <boost/thread/exceptions.hpp>

#include <optional>
#include <string>
#include <utility>

namespace hm::util::fj {

using hm::logging::formatPointer;

namespace {

// What failed, or nothing for the end of cancelled work.
std::optional<std::string> failureText(const std::exception_ptr& e)
{
    // Rethrowing a null exception_ptr is undefined, so null gets its own text.
    if (!e)
        return "no exception";
    try {
        std::rethrow_exception(e);
    } catch (const TaskCancelled&) {
        return std::nullopt;
    } catch (const boost::thread_interrupted&) {
        return std::nullopt;
    } catch (const std::exception& failure) {
        // Escaping keeps a message with line breaks on one log line.
        return util::escapeControlChars(failure.what());
    } catch (...) {
        return "unknown exception";
    }
}

// The failure this thread's last join raised, until a task stores it.
thread_local std::exception_ptr t_joinedFailure;

} // namespace

BasicForkJoinTask::BasicForkJoinTask()
{
    HM_LOG(FJ_WARNING, "BasicForkJoinTask::ctor ", formatPointer(this));
}

BasicForkJoinTask::~BasicForkJoinTask()
{
    HM_LOG(FJ_WARNING, "BasicForkJoinTask::dtor ", formatPointer(this));
}

void BasicForkJoinTask::onCancel()
{
    HM_LOG(FJ_INFO, "BasicForkJoinTask::onCancel ", formatPointer(this));
}

void BasicForkJoinTask::fork()
{
    waitIfPanicking();
    // A task that no shared pointer owns could be neither queued nor freed: fatal, before
    // anything holds it.
    const TaskPtr p = weak_from_this().lock();
    BOOST_ASSERT(p.get() == this);
    ForkJoinWorkerThread::current()->pushTask(p);
}

void BasicForkJoinTask::cancel()
{
    waitIfPanicking();
    if (isDone()) {
        HM_LOG(FJ_NOTICE, "cancel task ", formatPointer(this), ", but already done, cancelled=", cancelCount());
        return;
    }
    // fetch_add yields the old count, so of two threads cancelling at once one computes 0 + 1 == 1
    // and runs onCancel, while the other gets 2 and does nothing more.
    const bool firstTime = cancelCount_.fetch_add(1, std::memory_order_acq_rel) + 1 == 1;
    HM_LOG(FJ_NOTICE, "cancel task ", formatPointer(this), " firstTime=", firstTime ? 1 : 0);
    if (firstTime) {
        // Done comes before the hook, so a joiner may go on while onCancel is still running.
        setDone();
        onCancel();
    }
}

void BasicForkJoinTask::setDone()
{
    // The exchange tells which state was left. From NEW no wake-up is sent; from STOLEN, or from
    // DONE when a cancelled task finishes later, completion is signalled.
    const std::int32_t old = status_.exchange(DONE, std::memory_order_acq_rel);
    if (old == NEW) {
        HM_LOG(FJ_INFO, "task ", formatPointer(this), " setDone");
        return;
    }
    HM_LOG(FJ_NOTICE, "task ", formatPointer(this), " setDone: status was ", old, ", so signal completion");
    ForkJoinWorkerThread::signalTaskCompletion();
}

void BasicForkJoinTask::setStolen()
{
    HM_LOG(FJ_INFO, "task ", formatPointer(this), " setStolen");
    // A cancel may have set the task done before a thief or the submission queue got
    // it; done stays final, or its joiners would wait for good.
    std::int32_t expected = NEW;
    status_.compare_exchange_strong(expected, STOLEN, std::memory_order_acq_rel);
}

void BasicForkJoinTask::setException(std::exception_ptr e)
{
    // The slot is emptied whatever e is, so a remembered failure can match one setException at
    // most. Equality means the same exception object, not an equal message.
    const std::exception_ptr joined = std::exchange(t_joinedFailure, nullptr);
    if (e && e == joined) {
        HM_LOG(FJ_NOTICE, "task ", formatPointer(this), " ended by a joined task's failure");
    } else if (const std::optional<std::string> failure = failureText(e)) {
        // The log's alone: whoever awaits the task tells the user, once, in words.
        HM_LOG(FJ_CRITICAL, "task ", formatPointer(this), " finished exceptionally: ", *failure);
    } else {
        HM_LOG(FJ_NOTICE, "task ", formatPointer(this), " ended by a cancel");
    }
    storeException(std::move(e));
}

void BasicForkJoinTask::handOnException(std::exception_ptr e)
{
    HM_LOG(FJ_NOTICE, "task ", formatPointer(this), " takes on a failure already reported");
    storeException(std::move(e));
}

void BasicForkJoinTask::rethrowJoined(const BasicForkJoinTask& task)
{
    // The task must hold an exception, as a null pointer can't be rethrown. The slot is filled
    // first because the next statement leaves the function.
    t_joinedFailure = task.exception();
    std::rethrow_exception(t_joinedFailure);
}

void BasicForkJoinTask::storeException(std::exception_ptr e)
{
    {
        std::lock_guard<std::mutex> guard(exceptionLock_);
        exception_ = std::move(e);
    }
    // Raised after the pointer is in place: the release store pairs with the acquire load in
    // hasException, so a reader that sees true finds an exception stored.
    hasException_.store(true, std::memory_order_release);
}

std::exception_ptr BasicForkJoinTask::exception() const
{
    if (!hasException())
        return {};
    // The flag alone is not enough here, since a later store may be replacing the pointer at this
    // moment.
    std::lock_guard<std::mutex> guard(exceptionLock_);
    return exception_;
}

BasicForkJoinTask* BasicForkJoinTask::holdSelf()
{
    // Makes the task own itself, a cycle that lasts until takeSelf; without that call the task
    // would not be freed.
    self_ = shared_from_this();
    return this;
}

TaskPtr BasicForkJoinTask::takeSelf()
{
    // The move empties self_ and ends the cycle. The returned pointer may be the last owner, so
    // the caller must keep it while using the task.
    return std::move(self_);
}

void BasicForkJoinTask::finishInterrupted(std::exception_ptr interruption)
{
    // Counted directly and not through cancel, which would set the task done before the
    // interruption is stored and would run onCancel.
    cancelCount_.fetch_add(1, std::memory_order_acq_rel);
    setException(std::move(interruption));
    setDone();
}

} // namespace hm::util::fj

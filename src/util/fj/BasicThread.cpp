/*
 * Runs a subclass's run on its own operating-system thread and lets that thread sleep until
 * another one wakes it. start launches threadMain, which sets the priority from inside the new
 * thread and then calls run. park, unpark and interrupt meet at one mutex and condition variable:
 * mustWait_ says that no permit is pending, and interrupted_ stays set once raised. start has to
 * come before join, because the first join uses up the one real wait.
 */
#include "util/fj/BasicThread.h"

#include "util/Assert.h"
#include "util/log/Severities.h"

#include <boost/bind/bind.hpp>

#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/resource.h>
#include <unistd.h>

namespace hm::util::fj {

using hm::logging::formatPointer;

BasicThread::BasicThread()
{
    HM_LOG(FJ_NOTICE, "BasicThread::ctor ", formatPointer(this));
}

BasicThread::~BasicThread()
{
    HM_LOG(FJ_NOTICE, "BasicThread::dtor ", formatPointer(this));
    // A finished join has reset thread_, so this concerns a thread that was started but not
    // joined.
    if (thread_)
        thread_->detach();
}

int BasicThread::niceFor(int priority) noexcept
{
    // Lower nice values get more processor time; -20 and 19 are the ends of the Linux range.
    switch (priority) {
    case TIME_CRITICAL: return -20;
    case HIGHEST: return -10;
    case ABOVE_NORMAL: return -5;
    case NORMAL: return 0;
    case BELOW_NORMAL: return 5;
    case IDLE: return 19;
    default: return 0;
    }
}

void BasicThread::start(int priority)
{
    // The new thread works on a raw pointer to this object, which must therefore stay alive until
    // threadMain returns. run is virtual, so start belongs after the subclass is fully
    // constructed.
    thread_ = std::make_unique<boost::thread>(boost::bind(&BasicThread::threadMain, this, priority));
}

void BasicThread::threadMain(int priority)
{
    try {
        setPriority(priority);
        run();
    } catch (const boost::thread_interrupted&) {
        HM_LOG(FJ_ALERT, "BasicThread ", formatPointer(this), " ended by interruption");
    } catch (const std::exception& e) {
        HM_FATAL_PANIC("exception left pool thread %p: %s", static_cast<void*>(this), e.what());
    } catch (...) {
        HM_FATAL_PANIC("exception left pool thread %p", static_cast<void*>(this));
    }
}

void BasicThread::setPriority(int priority)
{
    // Linux keeps a nice value per thread, so passing the thread id leaves the rest of the process
    // alone.
    const pid_t tid = gettid();
    // -1 is a valid nice value as well as the error return; clearing errno first tells them apart.
    errno = 0;
    const int was = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    HM_LOG(FJ_NOTICE, "thread was: priority=", errno == 0 ? was : 0);
    const int nice = niceFor(priority);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0)
        HM_LOG(FJ_NOTICE, "thread now: priority=", nice);
    else
        HM_LOG(FJ_NOTICE, "couldn't set thread priority=", nice, " (", std::strerror(errno), ")");
}

void BasicThread::join()
{
    HM_LOG(FJ_INFO, "BasicThread::join ", formatPointer(this));
    // Later callers return at once, even while the first is still waiting, so their return doesn't
    // prove that the thread has ended.
    if (joinCount_.fetch_add(1, std::memory_order_acq_rel) != 0)
        return;
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
}

void BasicThread::interrupt()
{
    HM_LOG(FJ_DEBUG, "BasicThread interrupt ", formatPointer(this));
    {
        // Setting the flag under the lock keeps it from falling between park's check and its wait,
        // where the notification would be lost.
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_.exchange(1, std::memory_order_acq_rel);
    }
    condition_.notify_all();
    HM_LOG(FJ_INFO, "BasicThread interrupt done ", formatPointer(this));
}

void BasicThread::unpark()
{
    HM_LOG(FJ_INFO, "Unpark thread ", formatPointer(this));
    {
        std::lock_guard<std::mutex> guard(lock_);
        mustWait_ = false;
    }
    condition_.notify_all();
}

void BasicThread::parkInterrupted(bool locked)
{
    HM_LOG(FJ_ALERT, "Parking thread was interrupted ", formatPointer(this));
    // mustWait_ is guarded by the lock; without it the report is skipped.
    if (locked && mustWait_)
        HM_LOG(FJ_EMERGENCY, "Parking thread would have hung ", formatPointer(this));
}

void BasicThread::park()
{
    HM_LOG(FJ_INFO, "Park thread ", formatPointer(this));
    if (isInterrupted()) {
        parkInterrupted(false);
        return;
    }
    std::unique_lock<std::mutex> l(lock_);
    HM_FATAL_ASSERT(l.owns_lock());
    // Asked again because an interrupt may have arrived while the lock was being taken.
    if (isInterrupted()) {
        parkInterrupted(true);
        return;
    }
    // The loop goes back to sleep after a spurious wake-up.
    while (mustWait_ && !isInterrupted()) {
        HM_LOG(FJ_INFO, "Parking thread waiting ", formatPointer(this));
        condition_.wait(l);
    }
    HM_LOG(FJ_INFO, "Parking thread done waiting ", formatPointer(this));
    // Uses up the permit: after two unparks the first park returns at once and the second sleeps.
    mustWait_ = true;
    if (isInterrupted())
        HM_LOG(FJ_WARNING, "Park interrupted (returning) ", formatPointer(this));
}

} // namespace hm::util::fj

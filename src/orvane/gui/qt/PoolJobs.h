#pragma once
// Work of a widget that runs on the engine's fork-join pool and whose result comes back
// to the widget's thread, so that the GUI thread never waits for pixels.
//
// run(work, done): `work` runs on a pool worker (it may fork through forkRowBands) and
// is told to stop through its flag when the job is cancelled; `done(true)` then runs on
// the receiver's thread as a queued call.  A job that was dropped before it ran (a
// cancel-all of the pool), stopped, or failed (the failure is logged) gets `done(false)`
// instead, so the owner may ask again.  Without a pool the work runs inline and `done`
// is called before run returns (tests and tools that have no pool).
//
// Destruction stops every job: queued ones are cancelled, running ones are told to stop
// and waited for, and no `done` runs afterwards.  So whatever a job reads (an image, a
// colour transform) need only outlive the PoolJobs.  The pool must outlive it too.
//
// Threads: construction, run and destruction on the receiver's thread (the GUI).

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace hm {

namespace util::fj {
class ForkJoinPool;
class Submission;
} // namespace util::fj

class PoolJobs {
public:
    using Work = std::function<void(const std::atomic<bool>& stop)>;
    using Done = std::function<void(bool completed)>;

    PoolJobs(util::fj::ForkJoinPool* pool, QObject* receiver);
    ~PoolJobs();
    PoolJobs(const PoolJobs&) = delete;
    PoolJobs& operator=(const PoolJobs&) = delete;

    void run(Work work, Done done);

    struct Shared;

private:
    util::fj::ForkJoinPool* pool_;
    std::shared_ptr<Shared> shared_;
    std::vector<boost::shared_ptr<util::fj::Submission>> submitted_;
};

} // namespace hm

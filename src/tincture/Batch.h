#pragma once
// A group of engine jobs that are started, released and cancelled together, made by
// Engine::newBatch.  The thumbnail canvas submits the visible thumbnails through one
// batch at once and parks the others in a held batch that it releases later.
//
// Open, not held: start submits at once.  Held (set `hold` before the first start):
// start only records; unhold submits what was recorded, in start order.  cancel
// cancels every handle kept so far and keeps a later unhold from submitting anything;
// a start after cancel on a batch that is not held still submits.  Every recorded job
// is handed to Engine::submit at most once, however often unhold runs; once handed
// over, the batch holds it only through its handle, which forgetFinished lets go of
// when the job has ended (so its result image goes with its last other holder).  The
// destructor cancels nothing.
//
// Threads: the owner (the GUI thread) sets `hold` and calls start, unhold and cancel;
// cancel may run while the batch's jobs run on the pool.  All three hold the batch's
// mutex for their whole run, and call into the engine (submit, Submission::cancel) with
// it held: the batch's mutex comes before the engine's locks, and the engine never takes
// a batch's mutex.  Engine::submit failures reach the caller with the mutex released;
// the jobs recorded before stay recorded.

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace hm {

namespace util::fj {
class Submission;
} // namespace util::fj

class Engine;
class GraphRunnerTask;

class Batch {
public:
    explicit Batch(boost::shared_ptr<Engine> engine);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Records the job and, unless held, submits it and keeps its handle (empty when the
    // engine refused it).
    void start(const boost::shared_ptr<GraphRunnerTask>& job);
    // Clears `hold` and, unless cancelled, submits every recorded job not yet submitted.
    void unhold();
    // Sets the batch cancelled and cancels every kept handle, in order; a job still
    // queued is reported cancelled at once, a running one when it stops.
    void cancel();

    // Lets go of the handles of jobs that have ended (refused ones stay as empty
    // handles); cancel has nothing to do for those.
    void forgetFinished();

    bool isCancelled() const;
    std::size_t jobCount() const;
    // Handles kept, empty ones (refused jobs) included.
    std::vector<boost::shared_ptr<util::fj::Submission>> submissions() const;

    // Written by the owner without the mutex, before the first start.
    std::atomic<bool> hold{false};

private:
    void submitJob(std::size_t index);

    boost::shared_ptr<Engine> engine;
    bool cancelled = false;
    mutable std::mutex mutex;
    // Per recorded job: the job until it is handed over.
    std::vector<boost::shared_ptr<GraphRunnerTask>> jobs;
    std::vector<boost::shared_ptr<util::fj::Submission>> submissions_;
    // Per job: already handed to Engine::submit (whatever the outcome).
    std::vector<bool> handedOver;
};

using BatchPtr = boost::shared_ptr<Batch>;

} // namespace hm

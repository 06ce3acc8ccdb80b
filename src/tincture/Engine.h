#pragma once
// The image engine as the rest of the system sees it: owns the fork-join pool and the
// pixel pool, accepts jobs (GraphRunnerTask), counts them until they end, reports their
// life to one Engine::Watcher, cancels them all or refuses new ones on request, keeps
// the registry of blueprint factories with a cache of what they made, and holds a small
// memory reserve (the panic chute) for the last error message.
//
// Jobs.  Every accepted job ends with exactly one taskDone or taskCancelled, which the
// job itself reports (on the worker that ran it, or on the thread that cancelled it
// before it began); the engine lowers its count of outstanding jobs once per accepted
// job, so a stray second report changes nothing.  A task is accepted at most once:
// submitting one that is queued, running or ended throws.  Created with
// boost::make_shared: submit hands the job a shared pointer to the engine.
//
// Watcher calls come on the thread where the event happens: taskSubmitted (and
// taskCancelled of a refused job) on the submitting thread; taskStarted, taskDone and
// taskCancelled of a job that began on the worker that runs it; taskCancelled of a job
// that had not begun on the thread that cancelled it; queueEmptied on the thread whose
// report brought the count to zero.  The watcher is read and called under a shared
// lock, set under an exclusive one: once setWatcher returns, no call into the previous
// watcher is running or can start.
//
// The pixel pool hears when a busy spell begins (keepBlocks, as the count of outstanding
// jobs leaves zero) and ends (releaseKeptBlocks, as it returns to zero).
//
// Threads: every public operation may be called from any thread outside the pool (the
// GUI); taskStarted, taskDone and taskCancelled come from the jobs.  Locks: the watcher
// lock, the idle mutex, the blueprint mutex, the job registry's mutex and the chute's
// mutex; no two of them are ever held together, none is held while the pool is called,
// and a Batch takes its own mutex before any of them.

#include "tincture/AvailableBlueprints.h"
#include "tincture/Blueprint.h"
#include "tincture/BlueprintFactory.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <string>

namespace hm {

namespace util::fj {
class ForkJoinPool;
class Submission;
} // namespace util::fj

class Batch;
class GraphRunnerContext;
class GraphRunnerTask;
class PixelPool;

class Engine : public boost::enable_shared_from_this<Engine> {
public:
    using TaskPtr = boost::shared_ptr<GraphRunnerTask>;

    static constexpr std::size_t PANIC_CHUTE_BYTES = 65536;

    // The callbacks through which the engine reports; all do nothing by default.  A
    // watcher must not call back into setWatcher, clearWatcher, submit or cancelAll, nor
    // into a Batch: it runs under the engine's shared watcher lock.
    struct Watcher {
        virtual ~Watcher() = default;
        virtual void taskSubmitted(TaskPtr task);
        virtual void taskStarted(TaskPtr task);
        virtual void taskDone(TaskPtr task);
        virtual void taskCancelled(TaskPtr task);
        virtual void queueEmptied();
    };

    // A parallelism below 1 means one worker per processor.  Starts the pool's workers.
    Engine(boost::shared_ptr<PixelPool> pixelPool, int parallelism);
    // Terminates the pool as shutdownNow does; on one of the pool's own workers without
    // waiting for them.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Reports taskSubmitted, then counts the job and queues it on the pool.  While new
    // jobs are refused, reports taskCancelled at once and returns an empty handle (the
    // job is neither counted nor run and may be submitted again later).  Throws
    // std::logic_error "task already submitted" for a job this engine has accepted and
    // not yet finished reporting, or one that has begun or ended; then nothing is
    // reported.  When the pool refuses the job (after shutdownNow) the job is reported
    // cancelled, the count lowered again (queueEmptied when it reaches zero) and the
    // pool's error rethrown.
    boost::shared_ptr<util::fj::Submission> submit(const TaskPtr& task);
    // Cancels every accepted job: one still queued is reported cancelled at once, on
    // this thread; a running one stops making tiles and is reported cancelled by its
    // worker when it stops.  Then drops the pool's queued work.  Returns at once.
    void cancelAll();
    // Jobs accepted and not yet reported done or cancelled.
    int outstandingSubmissions() const;
    // While true, submit refuses every job; jobs already accepted go on.
    void rejectAllNewSubmissions(bool reject);
    // Blocks until no job is outstanding.
    void waitUntilIdle();
    // Terminates the pool and returns once its workers have ended; submit fails
    // afterwards.  Every job accepted before has reported its end by then: a queued one
    // as cancelled from here, a running one from its worker once its tiles have stopped.
    void shutdownNow();

    // Null installs the do-nothing watcher.  The engine does not own the watcher.
    void setWatcher(Watcher* watcher);
    void clearWatcher();

    // The reports of a job (GraphRunnerTask); reports of a job the engine does not
    // count (never accepted, or already ended) are ignored.
    void taskStarted(TaskPtr task);
    void taskDone(TaskPtr task);
    void taskCancelled(TaskPtr task);

    // Registers a factory under a key; a key already registered keeps its factory.
    // The caches are not cleared.
    void addBlueprintFactory(const std::string& key, BlueprintFactoryPtr factory);
    // Registers a factory under a key, in place of one already registered there (a file
    // read again); the caches are cleared then, since they may hold the old one's answers.
    void replaceBlueprintFactory(const std::string& key, BlueprintFactoryPtr factory);
    // The blueprint of that name from the first factory in key order that lists it;
    // a name no factory lists is asked of each in key order.  Null when none has it;
    // answers, null included, are cached until clearCaches.
    BlueprintPtr getBlueprint(const std::string& name);
    // Every blueprint of every factory, in key order; built once, shared by all callers.
    AvailableBlueprintsPtr availableBlueprints();
    // Forgets both caches; what was handed out stays valid.
    void clearCaches();

    PixelPool& pixelPool() const;
    util::fj::ForkJoinPool& pool() const;
    // A new run context over the engine's pixel pool.
    boost::intrusive_ptr<GraphRunnerContext> newGraphRunnerContext() const;
    // A new open batch that keeps this engine alive.
    boost::shared_ptr<Batch> newBatch();

    // Frees the reserve so that a fatal error's message box can still be built; later
    // calls free nothing more.
    void openPanicChute();
    // The bytes still held in reserve: PANIC_CHUTE_BYTES until openPanicChute, then 0.
    std::size_t panicChuteBytes() const;

    class Impl;

private:
    Impl* impl_;
};

using EnginePtr = boost::shared_ptr<Engine>;

} // namespace hm

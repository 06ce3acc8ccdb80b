#include "tincture/Engine.h"

#include "tincture/Batch.h"
#include "tincture/PixelPool.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "tincture/nodes/filter/ScratchBlock.h"
#include "util/Assert.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/Submission.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>
#include <boost/shared_array.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hm {

using logging::formatPointer;

namespace {

using ReadLock = boost::shared_lock<boost::shared_mutex>;
using WriteLock = boost::unique_lock<boost::shared_mutex>;
} // namespace

void Engine::Watcher::taskSubmitted(TaskPtr) {}
void Engine::Watcher::taskStarted(TaskPtr) {}
void Engine::Watcher::taskDone(TaskPtr) {}
void Engine::Watcher::taskCancelled(TaskPtr) {}
void Engine::Watcher::queueEmptied() {}

class Engine::Impl {
public:
    // A job between its acceptance check and its end report.  `counted` is set once the
    // job is in `outstanding` and may report; until then a concurrent cancelAll passes
    // it over and its reports are ignored.
    struct Job {
        boost::weak_ptr<GraphRunnerTask> task;
        bool counted = false;
    };

    Impl(boost::shared_ptr<PixelPool> pixels, int parallelism)
        : pool(boost::make_shared<util::fj::ForkJoinPool>(parallelism)), pixelPool(std::move(pixels)),
          watcher(&defaultWatcher), blueprintCache(11), panicChute(new char[PANIC_CHUTE_BYTES])
    {
        HM_FATAL_ASSERT(pixelPool);
        blueprintCache.max_load_factor(1.0f);
        pool->setIdleHook(&ScratchBlock::releaseThreadCache);
        pool->startWorkers();
    }

    // Takes the job out of the registry when it is counted there; true exactly once
    // per accepted job, which makes the end report and the count's decrement unique.
    bool retire(const GraphRunnerTask* task)
    {
        std::lock_guard<std::mutex> guard(jobsMutex);
        const auto it = jobs.find(task);
        if (it == jobs.end() || !it->second.counted)
            return false;
        jobs.erase(it);
        return true;
    }

    bool isCounted(const GraphRunnerTask* task)
    {
        std::lock_guard<std::mutex> guard(jobsMutex);
        const auto it = jobs.find(task);
        return it != jobs.end() && it->second.counted;
    }

    void forget(const GraphRunnerTask* task)
    {
        std::lock_guard<std::mutex> guard(jobsMutex);
        jobs.erase(task);
    }

    // The end of an accepted job: the watcher hears of it, then the count goes down,
    // and the last one wakes the idle waiters and tells the watcher.
    void endJob(Engine* engine, const TaskPtr& task, bool done)
    {
        if (!retire(task.get())) {
            HM_LOG(ENG_WARNING, done ? "Engine::taskDone " : "Engine::taskCancelled ", formatPointer(engine),
                   " task ", formatPointer(task.get()), " not counted, ignored");
            return;
        }
        {
            ReadLock lock(watcherLock);
            if (done) {
                HM_LOG(ENG_CRITICAL, "Engine::taskDone ", formatPointer(engine), " watcher ", formatPointer(watcher),
                       " task ", formatPointer(task.get()), " ctx ", formatPointer(task->watcherContext()));
                watcher->taskDone(task);
            } else {
                HM_LOG(ENG_ALERT, "Engine::taskCancelled ", formatPointer(engine), " watcher ",
                       formatPointer(watcher), " task ", formatPointer(task.get()), " ctx ",
                       formatPointer(task->watcherContext()));
                watcher->taskCancelled(task);
            }
        }
        if (outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1)
            queueEmptied();
    }

    void queueEmptied()
    {
        HM_LOG(ENG_ALERT, "Engine::queueEmptied");
        pixelPool->releaseKeptBlocks();
        {
            std::lock_guard<std::mutex> guard(idleMutex);
            idleCondition.notify_all();
        }
        ReadLock lock(watcherLock);
        watcher->queueEmptied();
    }

    boost::shared_ptr<util::fj::ForkJoinPool> pool;
    boost::shared_ptr<PixelPool> pixelPool;
    boost::shared_mutex watcherLock;
    Watcher defaultWatcher;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    Watcher* watcher;
    std::atomic<std::int32_t> outstanding{0};
    std::atomic<bool> rejectNew{false};
    std::mutex blueprintMutex;
    AvailableBlueprintsPtr availableCache;
    // Built with availableCache: each listed name's first factory in key order, so that a
    // recipe over thousands of files asks one file per stylet, not every file.
    std::unordered_map<std::string, BlueprintFactory*> listedBy;
    std::unordered_map<std::string, BlueprintPtr> blueprintCache;
    // With blueprintMutex held.
    void dropCaches()
    {
        availableCache.reset();
        listedBy.clear();
        blueprintCache.clear();
    }
    mutable std::mutex chuteMutex;
    boost::shared_array<char> panicChute;
    std::map<std::string, BlueprintFactoryPtr> factories;

    // With blueprintMutex held.
    const AvailableBlueprintsPtr& available()
    {
        if (!availableCache) {
            auto list = boost::make_shared<AvailableBlueprints>();
            listedBy.clear();
            for (const auto& [key, factory] : factories) {
                HM_LOG(ENG_DEBUG, "Engine::availableBlueprints ", key);
                const std::size_t first = list->size();
                factory->availableBlueprints(*list);
                for (std::size_t i = first; i < list->size(); ++i)
                    listedBy.emplace((*list)[i].id, factory.get());
                HM_LOG(ENG_DEBUG, "Engine::availableBlueprints result now has ", list->size());
            }
            availableCache = std::move(list);
        }
        return availableCache;
    }

    // Weak: the registry must not keep a job alive, nor the engine through the job's
    // own pointer to it.
    std::mutex jobsMutex;
    std::unordered_map<const GraphRunnerTask*, Job> jobs;
};

Engine::Engine(boost::shared_ptr<PixelPool> pixelPool, int parallelism)
    : impl_(new Impl(std::move(pixelPool), parallelism))
{
    HM_LOG(ENG_EMERGENCY, "Engine::ctor ", formatPointer(this), " parallelism ", parallelism);
}

Engine::~Engine()
{
    HM_LOG(ENG_EMERGENCY, "Engine::dtor ", formatPointer(this));
    // An owner that never called shutdownNow: the running workers own the pool, so it
    // would outlive the engine with its threads.  The last job often lets go of the
    // engine on a worker of the pool, whose joins could wait for work this very thread
    // holds lower on its stack: from there the workers are stopped, not awaited.
    const util::fj::ForkJoinWorkerThread* me = util::fj::ForkJoinWorkerThread::currentOrNull();
    if (me && me->pool() == impl_->pool.get())
        impl_->pool->terminateWithoutJoin();
    else
        impl_->pool->terminate();
    delete impl_;
    std::this_thread::yield();
    std::this_thread::yield();
    HM_LOG(ENG_NOTICE, "Engine destroyed");
}

boost::shared_ptr<util::fj::Submission> Engine::submit(const TaskPtr& task)
{
    HM_ASSERT(task);
    const EnginePtr self = shared_from_this();
    GraphRunnerTask* const key = task.get();

    // Reserve the job first, so that a second submission of it (also a concurrent one)
    // is refused before anything is reported or the running job's fields are touched.
    {
        std::lock_guard<std::mutex> guard(impl_->jobsMutex);
        const auto it = impl_->jobs.find(key);
        const bool live = it != impl_->jobs.end() && !it->second.task.expired();
        if (live || task->state() != GraphRunnerTask::S_BEGIN || task->isDone())
            throw std::logic_error("task already submitted");
        impl_->jobs[key] = Impl::Job{task, false};
    }

    {
        ReadLock lock(impl_->watcherLock);
        HM_LOG(ENG_CRITICAL, "Engine::submit ", formatPointer(this), " task ", formatPointer(key), " watcher ",
               formatPointer(impl_->watcher));
        impl_->watcher->taskSubmitted(task);
        if (impl_->rejectNew.load(std::memory_order_acquire)) {
            HM_LOG(ENG_EMERGENCY, "Engine::submit ", formatPointer(this), " task ", formatPointer(key),
                   " REJECTED ctx ", formatPointer(task->watcherContext()));
            // Under the same lock as taskSubmitted: the watcher that heard of the job
            // also hears of its end.
            impl_->watcher->taskCancelled(task);
            lock.unlock();
            impl_->forget(key);
            return {};
        }
    }

    bool first = false;
    {
        std::lock_guard<std::mutex> guard(impl_->jobsMutex);
        // Counted before the job may report: a worker may finish it at once.
        first = impl_->outstanding.fetch_add(1, std::memory_order_acq_rel) == 0;
        task->setEngine(self);
        impl_->jobs[key].counted = true;
    }
    // The first job of a busy spell lets the pixel pool keep the blocks its tiles
    // return (paired with queueEmptied, whichever of the two comes first).
    if (first)
        impl_->pixelPool->keepBlocks();
    try {
        return impl_->pool->submit(task);
    } catch (...) {
        // The pool no longer runs: end the job as cancelled, unless a cancelAll that
        // raced with us has reported it already.
        impl_->endJob(this, task, false);
        throw;
    }
}

void Engine::cancelAll()
{
    HM_LOG(ENG_CRITICAL, "Engine::cancelAll");
    std::vector<TaskPtr> accepted;
    {
        std::lock_guard<std::mutex> guard(impl_->jobsMutex);
        accepted.reserve(impl_->jobs.size());
        for (const auto& [key, job] : impl_->jobs)
            if (job.counted)
                if (TaskPtr t = job.task.lock())
                    accepted.push_back(std::move(t));
    }
    // The jobs first, so that a running one learns it is cancelled before its queued
    // tiles disappear (it then ends as cancelled, not as an incomplete run).  A queued
    // job reports from this cancel; a running one from its own worker.
    for (const TaskPtr& t : accepted)
        t->cancel();
    impl_->pool->cancelAll();
    HM_LOG(ENG_CRITICAL, "Engine::cancelAll done");
}

int Engine::outstandingSubmissions() const
{
    HM_LOG(ENG_INFO, "Engine::outstandingSubmissions");
    return impl_->outstanding.load(std::memory_order_acquire);
}

void Engine::rejectAllNewSubmissions(bool reject)
{
    HM_LOG(ENG_CRITICAL, "Engine::rejectAllNewSubmissions ", formatPointer(this), reject ? " true" : " false");
    impl_->rejectNew.store(reject, std::memory_order_release);
}

void Engine::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(impl_->idleMutex);
    impl_->idleCondition.wait(lock, [this] { return impl_->outstanding.load(std::memory_order_acquire) == 0; });
}

void Engine::shutdownNow()
{
    HM_LOG(ENG_CRITICAL, "Engine::shutdownNow");
    impl_->pool->terminate();
    HM_LOG(ENG_CRITICAL, "Engine::shutdownNow done");
}

void Engine::setWatcher(Watcher* watcher)
{
    HM_LOG(ENG_CRITICAL, "Engine::setWatcher ", formatPointer(this), " watcher ", formatPointer(watcher));
    WriteLock lock(impl_->watcherLock);
    impl_->watcher = watcher ? watcher : &impl_->defaultWatcher;
}

void Engine::clearWatcher() { setWatcher(nullptr); }

void Engine::taskStarted(TaskPtr task)
{
    HM_ASSERT(task);
    if (!impl_->isCounted(task.get())) {
        HM_LOG(ENG_WARNING, "Engine::taskStarted ", formatPointer(this), " task ", formatPointer(task.get()),
               " not counted, ignored");
        return;
    }
    ReadLock lock(impl_->watcherLock);
    HM_LOG(ENG_CRITICAL, "Engine::taskStarted ", formatPointer(this), " watcher ", formatPointer(impl_->watcher),
           " task ", formatPointer(task.get()), " ctx ", formatPointer(task->watcherContext()));
    impl_->watcher->taskStarted(task);
}

void Engine::taskDone(TaskPtr task)
{
    HM_ASSERT(task);
    impl_->endJob(this, task, true);
}

void Engine::taskCancelled(TaskPtr task)
{
    HM_ASSERT(task);
    impl_->endJob(this, task, false);
}

void Engine::addBlueprintFactory(const std::string& key, BlueprintFactoryPtr factory)
{
    HM_ASSERT(factory);
    std::lock_guard<std::mutex> guard(impl_->blueprintMutex);
    impl_->factories.emplace(key, std::move(factory));
}

void Engine::replaceBlueprintFactory(const std::string& key, BlueprintFactoryPtr factory)
{
    HM_ASSERT(factory);
    std::lock_guard<std::mutex> guard(impl_->blueprintMutex);
    auto [at, added] = impl_->factories.emplace(key, factory);
    if (added)
        return;
    at->second = std::move(factory);
    // listedBy points into the old factory, which may go with this.
    impl_->dropCaches();
}

BlueprintPtr Engine::getBlueprint(const std::string& name)
{
    HM_LOG(ENG_NOTICE, "Engine::getBlueprint \"", name, "\"");
    std::lock_guard<std::mutex> guard(impl_->blueprintMutex);
    const auto cached = impl_->blueprintCache.find(name);
    if (cached != impl_->blueprintCache.end()) {
        HM_LOG(ENG_DEBUG, "Engine::getBlueprint \"", name, "\" from cache ", formatPointer(cached->second.get()));
        return cached->second;
    }
    BlueprintPtr result;
    impl_->available();
    if (const auto listed = impl_->listedBy.find(name); listed != impl_->listedBy.end())
        result = listed->second->getBlueprint(name);
    // A name no factory lists (or that its file no longer answers) asks them all.
    for (auto it = impl_->factories.begin(); !result && it != impl_->factories.end(); ++it)
        result = it->second->getBlueprint(name);
    HM_LOG(ENG_DEBUG, "Engine::getBlueprint \"", name, "\" cacheing ", formatPointer(result.get()));
    // A null answer is cached too: a name no factory knows is not asked for again.
    impl_->blueprintCache.emplace(name, result);
    return result;
}

AvailableBlueprintsPtr Engine::availableBlueprints()
{
    std::lock_guard<std::mutex> guard(impl_->blueprintMutex);
    return impl_->available();
}

void Engine::clearCaches()
{
    HM_LOG(ENG_WARNING, "Engine::clearCaches ", formatPointer(this));
    std::lock_guard<std::mutex> guard(impl_->blueprintMutex);
    impl_->dropCaches();
}

PixelPool& Engine::pixelPool() const { return *impl_->pixelPool; }

util::fj::ForkJoinPool& Engine::pool() const { return *impl_->pool; }

boost::intrusive_ptr<GraphRunnerContext> Engine::newGraphRunnerContext() const
{
    return boost::intrusive_ptr<GraphRunnerContext>(new GraphRunnerContext(*impl_->pixelPool));
}

boost::shared_ptr<Batch> Engine::newBatch() { return boost::make_shared<Batch>(shared_from_this()); }

void Engine::openPanicChute()
{
    boost::shared_array<char> freed;
    {
        std::lock_guard<std::mutex> guard(impl_->chuteMutex);
        freed.swap(impl_->panicChute);
    }
    // Freed here, outside the lock; a second call has nothing left to free.
    freed.reset();
    HM_LOG(ENG_EMERGENCY, "Engine opened panic chute, freeing ", PANIC_CHUTE_BYTES, " bytes");
}

std::size_t Engine::panicChuteBytes() const
{
    std::lock_guard<std::mutex> guard(impl_->chuteMutex);
    return impl_->panicChute ? PANIC_CHUTE_BYTES : 0;
}

} // namespace hm

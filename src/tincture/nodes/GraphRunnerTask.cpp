/*
 * Runs one node graph on a pool worker, from numbering the nodes to a result image whose tiles
 * have been counted. compute prepares and freezes the context, gives the root's image its samples
 * and lets a TileSolver do the tiles, while onCancel may come in from another thread. The two
 * share state_, and whichever moves it out of S_BEGIN by compare-and-swap owes the engine the
 * report of the end. Failures go through finishFailed, which stores the exception that
 * getResultImage rethrows. setEngine and setResultImage take no lock, so they belong before
 * submission.
 */
#include "tincture/nodes/GraphRunnerTask.h"

#include "tincture/Engine.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/TileSolver.h"
#include "util/Assert.h"
#include "util/fj/TaskCancelled.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>
#include <boost/thread/exceptions.hpp>

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace hm {

using logging::formatPointer;

namespace {
} // namespace

GraphRunnerTask::GraphRunnerTask(const boost::shared_ptr<NodeGraph>& graph, boost::intrusive_ptr<GraphRunnerContext> c)
    : ctx(std::move(c))
{
    // The member is tested, not the parameter: c has been moved from and is empty here.
    if (!ctx)
        util::throwAssert("ctx", __FILE__, __LINE__);
    HM_ASSERT(graph);
    graph_ = graph->clone();
    if (!graph_)
        util::throwAssert("graph_", __FILE__, __LINE__);
    if (!graph_->root())
        util::throwAssert("graph_->root()", __FILE__, __LINE__);
    HM_LOG(ENG_NOTICE, "GraphRunnerTask::ctor ", formatPointer(this), " watcher=", formatPointer(watcherContext()));
}

GraphRunnerTask::~GraphRunnerTask()
{
    HM_LOG(ENG_NOTICE, "GraphRunnerTask::dtor ", formatPointer(this), " watcher=", formatPointer(watcherContext()));
}

void GraphRunnerTask::setWatcherContext(void* watcherContext)
{
    HM_LOG(ENG_NOTICE, "GraphRunnerTask::setWatcherContext ", formatPointer(this), " watcherContext=",
           formatPointer(watcherContext));
    // The release store pairs with the acquire load in watcherContext(), so a thread that reads
    // the new pointer also sees what was written behind it beforehand.
    watcherContext_.store(watcherContext, std::memory_order_release);
}

// compute and onCancel read this plain member without a lock, so it must be set before either can
// run. Left null, the job runs but reports to nobody.
void GraphRunnerTask::setEngine(boost::shared_ptr<Engine> e) { engine = std::move(e); }

void GraphRunnerTask::setResultImage(const ImagePtr& image)
{
    HM_LOG(ENG_NOTICE, "GraphRunnerTask::setResultImage ", formatPointer(this), " img=", formatPointer(image.get()));
    // The image goes to the root of graph_, the clone that compute runs, because the context looks
    // nodes up by address. The context must not be frozen yet.
    ctx->setResultImage(*graph_->root(), image);
}

// Returns null when the root has no number and no exception is stored, so callers must be ready
// for a null image.
ImagePtr GraphRunnerTask::getResultImage()
{
    const PixelNode& root = *graph_->root();
    // A job cancelled before it began never numbered its root.
    ImagePtr image = ctx->hasNodeId(root) ? root.doImageFrom(*ctx) : ImagePtr();
    HM_LOG(ENG_NOTICE, "GraphRunnerTask::getResultImage ", formatPointer(this), " img=", formatPointer(image.get()));
    if (hasException())
        std::rethrow_exception(exception());
    return image;
}

// Sums the context's (total, done) pairs: images at (12, 5) and (8, 8) give (20, 13), which
// compute logs as 13/20.
std::pair<int, int> GraphRunnerTask::progress() const
{
    std::pair<int, int> sum{0, 0};
    for (const auto& [total, done] : ctx->progress()) {
        sum.first += total;
        sum.second += done;
    }
    return sum;
}

boost::shared_ptr<TileSolver> GraphRunnerTask::solver() const { return boost::atomic_load(&solverTask); }

void GraphRunnerTask::runPreflight()
{
    HM_LOG(ENG_NOTICE, "GraphRunnerTask enumerateNodes ", *graph_);
    // The order is fixed: preflight stores images and mementos by node number, and the tile graph
    // is built from what the preflight found. All three steps change the context, so they come
    // before freeze.
    ctx->enumerateNodes(*graph_);
    HM_LOG(ENG_NOTICE, "GraphRunnerTask preflight ", *graph_);
    ctx->preflight(*graph_);
    HM_LOG(ENG_NOTICE, "GraphRunnerTask buildTileGraph ", *graph_);
    ctx->buildTileGraph(*graph_);
    HM_LOG(ENG_WARNING, "GraphRunnerTask PreflightRunner done ", *graph_);
}

void GraphRunnerTask::prepareResultImage()
{
    ImagePtr image = graph_->root()->doImageFrom(*ctx);
    HM_ASSERT(image);
    image->ensureActualStorage(ctx->pixelPool());
}

void GraphRunnerTask::compute()
{
    HM_LOG(ENG_WARNING, "GraphRunnerTask::compute ", formatPointer(this));
    // Keeps the job alive until compute returns, whatever the engine does with its own pointer.
    // The task must therefore be owned by a shared_ptr.
    const auto self = boost::static_pointer_cast<GraphRunnerTask>(shared_from_this());

    std::int32_t expected = S_BEGIN;
    // Decides the race with an early cancel. If onCancel came first, state_ is S_CANCELLED, the
    // exchange fails and no node is ever numbered.
    if (!state_.compare_exchange_strong(expected, S_STARTED, std::memory_order_acq_rel)) {
        HM_LOG(ENG_NOTICE, "GraphRunnerTask::compute ", formatPointer(this), " cancelled");
        // onCancel has reported this job already.
        if (state() != S_CANCELLED)
            util::throwAssert("state.get() == S_CANCELLED", __FILE__, __LINE__);
        return;
    }

    std::exception_ptr interruption;
    try {
        runPreflight();
        ctx->freeze();
        prepareResultImage();
        const ImagePtr result = getResultImage();
        // Comes only after the preparation has succeeded, so a job that fails in its preflight
        // reports taskCancelled with no taskStarted before it.
        if (engine)
            engine->taskStarted(self);
        auto solver = boost::make_shared<TileSolver>(graph_, ctx.get());
        // Published before doCompute so that onCancel can reach the running solver. A cancel that
        // came earlier found none here, but it had already cancelled the context, which then makes
        // no new tile tasks.
        boost::atomic_store(&solverTask, solver);
        HM_LOG(ENG_NOTICE, "GraphRunnerTask::compute ", formatPointer(this), " solverTask ",
               formatPointer(solver.get()), " result image ", formatPointer(result.get()));
        // Returns only after every tile task it forked has been joined, also when one
        // failed: nothing writes into the result once the job has reported.
        solver->doCompute();
        HM_LOG(ENG_NOTICE, "GraphRunnerTask::compute ", formatPointer(this), " solverTask ",
               formatPointer(solver.get()), " invoke done");
        const std::pair<int, int> p = progress();
        HM_LOG(ENG_NOTICE, "GraphRunnerTask::compute ", formatPointer(this), " solverTask ",
               formatPointer(solver.get()), " result image ", formatPointer(result.get()), " progress ", p.second,
               "/", p.first);
        const std::size_t total = ctx->tileGraph().size();
        const std::size_t completed = ctx->tilesCompleted();
        // With 20 records and 17 completed, three tiles were never written; the throw below sends
        // the job to finishFailed with "17 of 20 tiles computed".
        if (completed != total) {
            // Tiles whose tasks were dropped (a cancel of queued work, a cancelled run)
            // left holes: such a result must never be taken for a finished image.
            const bool cancelled = ctx->isCancelled();
            if (!cancelled) {
                std::cerr << "GraphRunnerTask neither cancelled nor done" << std::endl;
                HM_LOG(ENG_WARNING, "GraphRunnerTask ", formatPointer(this), " neither cancelled nor done! ctx=",
                       *ctx);
            }
            const std::string tiles =
                ": " + std::to_string(completed) + " of " + std::to_string(total) + " tiles computed";
            if (cancelled)
                throw util::fj::TaskCancelled("graph run cancelled" + tiles);
            throw std::runtime_error("graph run incomplete" + tiles);
        }
        setDone();
    } catch (const boost::thread_interrupted&) {
        // The pool is stopping: every tile forked has been awaited; the job ends as
        // cancelled and reports so below, then the worker gets its interruption back.
        HM_LOG(ENG_NOTICE, "GraphRunnerTask::compute ", formatPointer(this), " interrupted");
        interruption = std::current_exception();
        finishFailed(std::make_exception_ptr(util::fj::TaskCancelled("graph run cancelled: the pool stopped")));
    } catch (const std::exception& e) {
        HM_LOG(ENG_NOTICE, "GraphRunnerTask::compute ", formatPointer(this), " finish exceptionally ", e.what());
        finishFailed(std::current_exception());
    } catch (...) {
        HM_LOG(ENG_NOTICE, "GraphRunnerTask::compute ", formatPointer(this), " finish exceptionally");
        finishFailed(std::current_exception());
    }

    HM_LOG(ENG_NOTICE, "GraphRunnerTask::compute ", formatPointer(this), " finishing");
    std::int32_t started = S_STARTED;
    // A cancel that arrives after the last tile still wins: state_ is then S_CANCELLED, this
    // exchange fails and the engine hears taskCancelled although the image is complete.
    if (state_.compare_exchange_strong(started, S_DONE, std::memory_order_acq_rel)) {
        if (engine)
            engine->taskDone(self);
    } else {
        if (state() != S_CANCELLED)
            util::fatalAssert("state.get() == S_CANCELLED", __FILE__, __LINE__);
        if (engine)
            engine->taskCancelled(self);
    }
    HM_LOG(ENG_WARNING, "GraphRunnerTask::compute ", formatPointer(this), " finished");
    if (interruption)
        std::rethrow_exception(interruption);
}

// The exception is stored before setDone, so whoever waits for the end finds it. The exchange may
// fail when onCancel was faster; the state is S_CANCELLED either way.
void GraphRunnerTask::finishFailed(std::exception_ptr failure)
{
    ctx->cancel();
    std::int32_t started = S_STARTED;
    state_.compare_exchange_strong(started, S_CANCELLED, std::memory_order_acq_rel);
    setException(std::move(failure));
    setDone();
}

void GraphRunnerTask::onCancel()
{
    auto solver = this->solver();
    HM_LOG(ENG_WARNING, "GraphRunnerTask::onCancel ", formatPointer(this), " solverTask ", formatPointer(solver.get()));
    // Cancelled before the state changes and the solver is read again, so a run that has no solver
    // yet is stopped as well.
    ctx->cancel();
    std::int32_t old = S_BEGIN;
    // On failure the exchange writes the state it found into old; on success old stays S_BEGIN.
    // That is how the test below tells a job that never began from one that did.
    state_.compare_exchange_strong(old, S_CANCELLED, std::memory_order_acq_rel);
    std::int32_t started = S_STARTED;
    state_.compare_exchange_strong(started, S_CANCELLED, std::memory_order_acq_rel);
    // Read a second time because compute may have published its solver since the first read.
    if ((solver = this->solver()))
        solver->cancel();
    // A repeated cancel also leaves here, as old is then S_CANCELLED, so taskCancelled is not sent
    // twice.
    if (old != S_BEGIN) {
        HM_LOG(ENG_WARNING, "GraphRunnerTask::onCancel ", formatPointer(this),
               " already begun, so 'compute' will signal done or cancelled");
        return;
    }
    if (engine)
        engine->taskCancelled(boost::static_pointer_cast<GraphRunnerTask>(shared_from_this()));
}

} // namespace hm

#include "tincture/TileTask.h"

#include "tincture/PixelNode.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/Assert.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/thread/exceptions.hpp>

#include <exception>

namespace hm {

using logging::formatPointer;

TileTask::TileTask(TileId id, boost::intrusive_ptr<GraphRunnerContext> ctx) : tileId(id), ctx_(std::move(ctx))
{
    HM_LOG(TILE_NOTICE, "TileTask::ctor ", formatPointer(this));
}

TileTask::~TileTask() { HM_LOG(TILE_NOTICE, "TileTask::dtor ", formatPointer(this)); }

void TileTask::onCancel()
{
    HM_LOG(TILE_NOTICE, "TileTask::onCancel ", formatPointer(this));
    // Swept from a deque before it ran: it will never run, so its part is over.
    if (!begun_.exchange(true, std::memory_order_acq_rel))
        finishOwnPart();
}

void TileTask::exec()
{
    if (begun_.exchange(true, std::memory_order_acq_rel))
        return;
    std::exception_ptr interruption;
    // A run that failed or was cancelled takes no further tile, also none already
    // queued: the job ends once the tiles in hand are over, not after every tile.
    if (!isCancelled() && !ctx_->isCancelled()) {
        try {
            compute();
        } catch (const boost::thread_interrupted&) {
            // The pool is stopping: the tile is missing, and its joiner must not take it
            // for done work; the worker's loop gets the interruption back.
            interruption = std::current_exception();
            setException(interruption);
        } catch (...) {
            setException(std::current_exception());
        }
    }
    finishOwnPart();
    if (interruption)
        std::rethrow_exception(interruption);
}

void TileTask::runNode()
{
    HM_LOG(TILE_NOTICE, "TileTask::runNode ", formatPointer(this), " ", tileId);
    TileDependencies& deps = ctx_->tileGraph().at(tileId);
    if (!deps.isReady())
        util::throwAssert("deps.isReady()", __FILE__, __LINE__);
    TilePtr tile = ctx_->tileFor(tileId);
    deps.setRunning(tile);
    ctx_->nodeFor(tileId)->run(*ctx_, tile, deps.sources());
}

void TileTask::compute()
{
    try {
        runNode();
        ctx_->tileReady(tileId, *this);
        HM_LOG(TILE_NOTICE, "TileTask::compute ", formatPointer(this), " ", tileId, " done");
    } catch (const std::exception&) {
        HM_LOG(TILE_NOTICE, "TileTask::compute ", formatPointer(this), " ", tileId, " EXCEPTION");
        // No further tile of a failed run is started; the ones already forked still
        // end before the run reports.
        ctx_->cancel();
        setException(std::current_exception());
    } catch (...) {
        ctx_->cancel();
        throw;
    }
}

void TileTask::forkReleased(const std::vector<boost::shared_ptr<TileTask>>& released)
{
    const auto self = boost::static_pointer_cast<TileTask>(shared_from_this());
    // Counted before any of them can finish; this task's own part keeps it from done.
    pending_.fetch_add(static_cast<int>(released.size()), std::memory_order_relaxed);
    for (std::size_t i = 0; i < released.size(); ++i) {
        released[i]->releaser_ = self;
        try {
            released[i]->fork();
        } catch (...) {
            // A fork that failed before its task was queued: that task and the ones
            // after it never run and are no part of this one (one that a full deque ran
            // at once has begun, and counted itself).
            for (std::size_t k = i; k < released.size(); ++k) {
                if (released[k]->begun_.exchange(true, std::memory_order_acq_rel))
                    continue;
                released[k]->releaser_.reset();
                pending_.fetch_sub(1, std::memory_order_acq_rel);
            }
            throw;
        }
    }
}

void TileTask::finishOwnPart()
{
    auto task = boost::static_pointer_cast<TileTask>(shared_from_this());
    while (task && task->pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Moved out first: the finished task no longer holds its chain, so it goes
        // without taking its releasers with it.
        boost::shared_ptr<TileTask> releaser = std::move(task->releaser_);
        if (releaser && task->hasException() && !releaser->hasException())
            releaser->handOnException(task->exception());
        // A done task holds nothing of the run: once its first tile is done the run may
        // end and its pixel pool go, while a worker still holds this task.
        task->ctx_.reset();
        task->setDone();
        // A first tile done here, on the worker of its last released task: its joiner
        // may be parked elsewhere.
        if (!releaser && task.get() != this)
            util::fj::ForkJoinWorkerThread::signalTaskCompletion();
        task = std::move(releaser);
    }
}

} // namespace hm

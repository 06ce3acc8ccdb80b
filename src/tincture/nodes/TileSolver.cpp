#include "tincture/nodes/TileSolver.h"

#include "tincture/NodeGraph.h"
#include "tincture/TileTask.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/forkAndJoinAll.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>

namespace hm {

using logging::formatPointer;

TileSolver::TileSolver(boost::shared_ptr<NodeGraph> graph, GraphRunnerContext* ctx)
    : graph_(std::move(graph)), ctx_(ctx)
{
    HM_LOG(TILE_NOTICE, "TileSolver::ctor ", formatPointer(this));
}

TileSolver::~TileSolver() { HM_LOG(TILE_NOTICE, "TileSolver::dtor ", formatPointer(this)); }

std::size_t TileSolver::taskCount() const
{
    std::lock_guard<std::mutex> guard(tasksLock_);
    return tasks.size();
}

void TileSolver::onCancel()
{
    std::lock_guard<std::mutex> guard(tasksLock_);
    HM_LOG(TILE_NOTICE, "TileSolver::onCancel ", formatPointer(this), " (", tasks.size(), " tasks)");
    for (std::size_t i = 0; i < tasks.size(); ++i)
        HM_LOG(TILE_DEBUG, "TileSolver::onCancel ", formatPointer(this), " task ", i, " ",
               formatPointer(tasks[i].get()), " done=", tasks[i]->isDone(), " cancelled=", tasks[i]->isCancelled());
}

void TileSolver::compute()
{
    HM_LOG(TILE_CRITICAL, "TileSolver ", formatPointer(this), " scattered compute: ", *graph_, " ctx=", *ctx_,
           " begin");
    std::vector<boost::shared_ptr<TileTask>> made;
    for (TileId id : ctx_->tileGraph().initiallyReady()) {
        boost::shared_ptr<TileTask> task = ctx_->taskFor(id);
        if (!task) {
            HM_LOG(TILE_CRITICAL, "TileSolver ", formatPointer(this), " taskFor returned NULL: break");
            break;
        }
        made.push_back(std::move(task));
    }
    {
        std::lock_guard<std::mutex> guard(tasksLock_);
        tasks = made;
    }
    const std::size_t n = made.size();
    if (ctx_->isCancelled()) {
        HM_LOG(TILE_CRITICAL, "TileSolver ", formatPointer(this), " cancelled, won't fork");
    } else {
        HM_LOG(TILE_NOTICE, "TileSolver ", formatPointer(this), " forking ", n, " tasks");
        HM_LOG(TILE_NOTICE, "TileSolver ", formatPointer(this), " joining ", n, " tasks");
        // Where tiles wait for their neighbours, a small window of first tiles keeps
        // the run near the tiles it has started: the intermediate tiles they feed are
        // consumed and freed while the run moves down the image, instead of workers
        // racing ahead.  Elsewhere every tile is freed at once, and a wide window keeps
        // the workers fed.
        const int workers = util::fj::ForkJoinWorkerThread::current()->pool()->parallelism();
        const std::size_t window = ctx_->tilesGatherNeighbours()
                                       ? std::size_t(kFirstTilesPerWorker) * std::size_t(std::max(workers, 1))
                                       : GraphRunnerContext::kForkChunk;
        forkAndJoinAll(
            made, window,
            [this](std::size_t j, TileTask& task) {
                HM_LOG(TILE_INFO, "TileSolver ", formatPointer(this), " join task ", j, " ", formatPointer(&task));
            },
            [this] { ctx_->cancel(); });
        HM_LOG(TILE_CRITICAL, "TileSolver ", formatPointer(this), " joining ", n, " tasks, done");
    }
    setDone();
    HM_LOG(TILE_CRITICAL, "TileSolver ", formatPointer(this), " scattered compute: ", *graph_, " ctx=", *ctx_,
           " finish");
}

} // namespace hm

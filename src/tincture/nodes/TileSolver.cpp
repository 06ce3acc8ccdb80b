#include "tincture/nodes/TileSolver.h"

#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/TileTask.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/forkAndJoinAll.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <utility>

namespace hm {

using logging::formatPointer;

namespace {

// Where tiles wait for their neighbours, the first tiles run column by column when the
// image is wider than tall: the tiles held for the neighbours' gathers then span the
// short side, about two columns of them, instead of two rows.  A stable sort by each
// tile's top left corner, so tiles at one place keep their order.
void sweepAlongLongSide(GraphRunnerContext& ctx, std::vector<TileId>& ready)
{
    struct Placed {
        Rect bounds;
        TileId id;
    };
    std::vector<Placed> placed;
    placed.reserve(ready.size());
    for (TileId id : ready)
        placed.push_back({ctx.getImage(*ctx.nodeFor(id))->tileBounds(id.index()), id});
    Rect all = placed.front().bounds;
    for (const auto& [r, id] : placed)
        all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};
    if (all.width() <= all.height())
        return;
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::pair(a.bounds.x0, a.bounds.y0) < std::pair(b.bounds.x0, b.bounds.y0);
    });
    for (std::size_t i = 0; i < ready.size(); ++i)
        ready[i] = placed[i].id;
}

} // namespace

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
    std::vector<TileId> ready = ctx_->tileGraph().initiallyReady();
    if (ctx_->tilesGatherNeighbours() && !ready.empty())
        sweepAlongLongSide(*ctx_, ready);
    for (TileId id : ready) {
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
        // consumed and freed while the run moves over the image, instead of workers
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

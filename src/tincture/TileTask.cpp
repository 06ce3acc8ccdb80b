#include "tincture/TileTask.h"

#include "tincture/PixelNode.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

using logging::formatPointer;

namespace {
} // namespace

TileTask::TileTask(TileId id, boost::intrusive_ptr<GraphRunnerContext> ctx) : tileId(id), ctx_(std::move(ctx))
{
    HM_LOG(TILE_NOTICE, "TileTask::ctor ", formatPointer(this));
}

TileTask::~TileTask() { HM_LOG(TILE_NOTICE, "TileTask::dtor ", formatPointer(this)); }

void TileTask::onCancel() { HM_LOG(TILE_NOTICE, "TileTask::onCancel ", formatPointer(this)); }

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
        ctx_->tileReady(tileId);
        HM_LOG(TILE_NOTICE, "TileTask::compute ", formatPointer(this), " ", tileId, " done");
    } catch (const std::exception&) {
        HM_LOG(TILE_NOTICE, "TileTask::compute ", formatPointer(this), " ", tileId, " EXCEPTION");
        // No further tile of a failed run is started; the ones already forked are
        // joined by their forkers before the run reports.
        ctx_->cancel();
        setException(std::current_exception());
    } catch (...) {
        ctx_->cancel();
        throw;
    }
}

} // namespace hm

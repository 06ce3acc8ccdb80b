#pragma once
// Computes one output tile of a run: runs the tile's node over its ready sources, then
// reports the tile ready, which forks the tasks that waited only for it.
//
// A task is done once its tile is computed and every task it released is done, so a
// joiner of a first tile waits for all the work that tile set going, as a chain of
// joins would, without the chain: nothing here joins the released tasks, and the last
// of them to finish completes its releasers in a loop on its own worker.  So a run's
// depth of stack does not grow with the length of its chain of nodes.
//
// Made by GraphRunnerContext::taskFor, owned by a shared pointer, forked once and run
// on any worker.  A failure is stored in the task and handed to the task that released
// it (its joiner rethrows it) and cancels the run's context, so no further tile is
// started, and a task already queued whose run is cancelled ends without its tile.  A
// task cancelled before it ran (a sweep of queued work) counts as finished without its
// tile.

#include "tincture/TileId.h"
#include "util/fj/RecursiveAction.h"

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <vector>

namespace hm {

class GraphRunnerContext;

class TileTask : public util::fj::RecursiveAction {
public:
    TileTask(TileId tileId, boost::intrusive_ptr<GraphRunnerContext> ctx);
    ~TileTask() override;

    // The tile, unless cancelled; done only once the tasks it released are done too.
    void exec() override;
    void onCancel() override;
    // The node's run for the tile; the tile's sources must all be there.
    void runNode();
    // Forks tasks the tile made ready, each a part of this one until it is done.  On
    // this task's own worker, while it computes.
    void forkReleased(const std::vector<boost::shared_ptr<TileTask>>& released);

    const TileId tileId;

protected:
    void compute() override;

private:
    // This task's own part is over: completes it when nothing it released is pending,
    // and so on up its releasers.
    void finishOwnPart();

    boost::intrusive_ptr<GraphRunnerContext> ctx_;
    // Its own part and the released tasks not yet done.
    std::atomic<int> pending_{1};
    // Claimed by whichever comes first, exec or a cancel before it ran.
    std::atomic<bool> begun_{false};
    // The task that released this one, held until this one is done.
    boost::shared_ptr<TileTask> releaser_;
};

} // namespace hm

#pragma once
// Computes one output tile of a run: runs the tile's node over its ready sources, then
// reports the tile ready, which forks and joins the tasks that waited only for it.
//
// Made by GraphRunnerContext::taskFor, owned by a shared pointer, forked once and run
// on any worker.  A failure is stored in the task (its joiner rethrows it) and
// cancels the run's context, so no further tile is started; tasks already forked are
// still joined by their forkers.

#include "tincture/TileId.h"
#include "util/fj/RecursiveAction.h"

#include <boost/intrusive_ptr.hpp>

namespace hm {

class GraphRunnerContext;

class TileTask : public util::fj::RecursiveAction {
public:
    TileTask(TileId tileId, boost::intrusive_ptr<GraphRunnerContext> ctx);
    ~TileTask() override;

    void onCancel() override;
    // The node's run for the tile; the tile's sources must all be there.
    void runNode();

    const TileId tileId;

protected:
    void compute() override;

private:
    boost::intrusive_ptr<GraphRunnerContext> ctx_;
};

} // namespace hm

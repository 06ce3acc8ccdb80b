#pragma once
// Starts the tiles of a run: one TileTask for every tile without a missing source, in
// image order, and joined on the solver's worker, which helps while it waits.  Where
// tiles gather their neighbours, the tiles go column by column over an image wider than
// tall, so that the tiles held for the gathers span the short side, and two per worker
// are forked and unfinished at a time; elsewhere a bounded number.  Run inline by
// GraphRunnerTask::compute; a tile's failure cancels the run and is rethrown once every
// forked task has been joined.  Cancelling the solver only logs: the context's
// cancelled flag stops the run.

#include "util/fj/RecursiveAction.h"

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <vector>

namespace hm {

class GraphRunnerContext;
class NodeGraph;
class TileTask;

class TileSolver : public util::fj::RecursiveAction {
public:
    // The owning GraphRunnerTask keeps the context alive.
    TileSolver(boost::shared_ptr<NodeGraph> graph, GraphRunnerContext* ctx);
    ~TileSolver() override;

    void onCancel() override;

    // First tiles forked and unfinished, per pool worker, where tiles gather.
    static constexpr int kFirstTilesPerWorker = 2;

    // Tasks made (kept until the solver dies); any thread.
    std::size_t taskCount() const;

protected:
    void compute() override;

private:
    // Guards `tasks` against onCancel, which may read it from another thread.
    mutable std::mutex tasksLock_;
    std::vector<boost::shared_ptr<TileTask>> tasks;
    boost::shared_ptr<NodeGraph> graph_;
    GraphRunnerContext* ctx_;
};

} // namespace hm

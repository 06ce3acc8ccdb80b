#pragma once
// The job that carries a node graph from submission to a finished result image.
//
// Made by the GUI (constructor, setWatcherContext, often setResultImage), handed to
// Engine::submit, run once by a pool worker: it numbers and preflights the nodes of
// its own clone of the graph, builds the tile graph, freezes the context, gives the
// result image its samples and runs the TileSolver inline.
//
// A job reports its end to the engine exactly once: a job that began reports taskDone
// or taskCancelled from compute, after every tile it forked has been joined, so no
// tile writes into the result after the report; a job cancelled before it began is
// reported by onCancel.  A failure (any exception), and a run that ends with tiles
// never computed, ends the job as cancelled with the error stored, which
// getResultImage rethrows: an incomplete image is never reported done.  A run cut off
// by the pool's stop (a worker interruption) reports its end the same way, with a
// "graph run cancelled" error (util::fj::TaskCancelled) stored, then lets it go on.
//
// Threads: the setters before submit, on the creating thread; compute on one worker;
// onCancel (through cancel) on any thread; progress, watcherContext, getResultImage
// (after the end) on any thread.

#include "tincture/ImagePtr.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/fj/RecursiveAction.h"

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>

namespace hm {

class Engine;
class NodeGraph;
class TileSolver;

class GraphRunnerTask : public util::fj::RecursiveAction {
public:
    static constexpr std::int32_t S_BEGIN = 0;
    static constexpr std::int32_t S_STARTED = 1;
    static constexpr std::int32_t S_CANCELLED = 2;
    static constexpr std::int32_t S_DONE = 3;

    // Clones the graph, which must have a root; the context must be set.
    GraphRunnerTask(const boost::shared_ptr<NodeGraph>& graph, boost::intrusive_ptr<GraphRunnerContext> ctx);
    ~GraphRunnerTask() override;

    // An opaque pointer for the watcher; the engine never reads it.
    void setWatcherContext(void* watcherContext);
    void* watcherContext() const noexcept { return watcherContext_.load(std::memory_order_acquire); }
    // Called by Engine::submit just before the task goes to the pool.
    void setEngine(boost::shared_ptr<Engine> engine);
    // Makes the root render into an image the caller owns; before submitting.
    void setResultImage(const ImagePtr& image);
    // The root's image; rethrows the exception that ended the job.
    ImagePtr getResultImage();
    // (tiles in total, tiles done) over every image of the run; (0, 0) while the run
    // is being prepared.  The GUI polls it from timers.
    std::pair<int, int> progress() const;

    std::int32_t state() const noexcept { return state_.load(std::memory_order_acquire); }
    const boost::shared_ptr<NodeGraph>& graph() const noexcept { return graph_; }
    const boost::intrusive_ptr<GraphRunnerContext>& context() const noexcept { return ctx; }

    void onCancel() override;

protected:
    void compute() override;

private:
    void runPreflight();
    // The end of a run that failed or was cut off: cancelled, with `failure` stored.
    void finishFailed(std::exception_ptr failure);
    void prepareResultImage();
    boost::shared_ptr<TileSolver> solver() const;

    boost::shared_ptr<Engine> engine;
    boost::shared_ptr<NodeGraph> graph_;
    boost::intrusive_ptr<GraphRunnerContext> ctx;
    // Set by compute, read by onCancel on another thread: boost's atomic access only.
    boost::shared_ptr<TileSolver> solverTask;
    std::atomic<void*> watcherContext_{nullptr};
    std::atomic<std::int32_t> state_{S_BEGIN};
};

using GraphRunnerTaskPtr = boost::shared_ptr<GraphRunnerTask>;

} // namespace hm

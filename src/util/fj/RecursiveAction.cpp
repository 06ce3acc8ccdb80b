#include "util/fj/RecursiveAction.h"

#include <boost/thread/exceptions.hpp>

namespace hm::util::fj {

void RecursiveAction::runTask()
{
    doCompute();
}

void RecursiveAction::doCompute()
{
    compute();
}

void RecursiveAction::exec()
{
    try {
        if (!isCancelled())
            compute();
    } catch (const boost::thread_interrupted&) {
        // The worker is stopping; its joiners must not take the cut-off work for done
        // work, and the interruption has to reach the worker's loop.
        finishInterrupted(std::current_exception());
        throw;
    } catch (...) {
        // A failed task must neither end the worker nor strand its joiners.
        setException(std::current_exception());
    }
    setDone();
}

} // namespace hm::util::fj

#pragma once
// A task without a result: subclasses supply compute.
//
// compute runs on a pool worker (exec) or, for a submitted task, on the worker that
// runs its Submission (runTask).  It may fork subtasks and join them through
// ForkJoinWorkerThread::current()->joinTask.  Whatever it throws is stored in the task
// and rethrown by its joiners and by the Submission's waiter.

#include "util/fj/ForkJoinTask.h"

namespace hm::util::fj {

class RecursiveAction : public ForkJoinTask<void> {
public:
    void runTask() override;
    void exec() override;

    virtual void doCompute();
    // A void task has no result.
    virtual void getRawResult() {}

protected:
    virtual void compute() = 0;
};

} // namespace hm::util::fj

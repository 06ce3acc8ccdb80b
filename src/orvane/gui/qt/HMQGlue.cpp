/*
 * Guards the life of one engine request as a state machine: start, done and cancel each check and
 * advance the state, then run the subclass's hook. A report out of order fails a fatal assertion
 * before its hook runs.
 */
#include "orvane/gui/qt/HMQGlue.h"

#include "tincture/Image.h"
#include "util/Assert.h"
#include "util/log/Severities.h"

#include <exception>
#include <utility>

namespace hm {

using logging::formatPointer;

HMQGlue::HMQGlue(GraphRunnerTaskPtr task) : task_(std::move(task))
{
    HM_LOG(ENG_NOTICE, "HMQGlue::ctor ", formatPointer(this), " task ", formatPointer(task_.get()));
}

HMQGlue::~HMQGlue()
{
    HM_LOG(ENG_NOTICE, "HMQGlue::dtor ", formatPointer(this));
}

ImagePtr HMQGlue::resultImage() const noexcept
{
    if (!task_)
        return {};
    // An error while reading the result must not stop a report for the sake of a log line;
    // escaping a noexcept method, it would end the process.
    try {
        return task_->getResultImage();
    } catch (...) {
        return {};
    }
}

void HMQGlue::start()
{
    HM_LOG(ENG_NOTICE, "HMQGlue::start ", formatPointer(this), " task ", formatPointer(task_.get()), " img ",
           formatPointer(resultImage().get()));
    // The state advances before the hook, so a hook that raises leaves it at S_STARTED.
    HM_FATAL_ASSERT(state_.compareAndSet(S_BEGIN, S_STARTED));
    doStart();
}

void HMQGlue::done()
{
    HM_LOG(ENG_NOTICE, "HMQGlue::done ", formatPointer(this), " task ", formatPointer(task_.get()), " img ",
           formatPointer(resultImage().get()));
    HM_FATAL_ASSERT(state_.compareAndSet(S_STARTED, S_DONE));
    doDone();
}

void HMQGlue::cancel()
{
    HM_LOG(ENG_NOTICE, "HMQGlue::cancel ", formatPointer(this), " task ", formatPointer(task_.get()), " img ",
           formatPointer(resultImage().get()));
    // Both S_BEGIN and S_STARTED may be cancelled, so the exchange starts from whichever was read.
    const std::int32_t st = state_.get();
    HM_FATAL_ASSERT(st == S_BEGIN || st == S_STARTED);
    HM_FATAL_ASSERT(state_.compareAndSet(st, S_CANCELLED));
    try {
        doCancel();
    } catch (const std::exception& e) {
        HM_LOG(ENG_NOTICE, "HMQGlue::cancel rethrowing exception ", e.what());
        throw;
    } catch (...) {
        HM_LOG(ENG_NOTICE, "HMQGlue::cancel rethrowing exception");
        throw;
    }
    HM_LOG(ENG_NOTICE, "HMQGlue::cancel done");
}

} // namespace hm

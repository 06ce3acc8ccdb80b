/*
 * Translates the render job's start, done and cancel steps into calls on its window.
 */
#include "orvane/gui/qt/SilentGlue.h"

#include "orvane/gui/qt/SilentWindow.h"
#include "util/log/Severities.h"

namespace hm {

using logging::formatPointer;

SilentGlue::SilentGlue(GraphRunnerTaskPtr task, SilentWindow* window) : HMQGlue(task), window_(window)
{
    HM_LOG(ENG_NOTICE, "SilentGlue::ctor ", formatPointer(this));
    window_->setTask(task);
}

SilentGlue::~SilentGlue()
{
    HM_LOG(ENG_NOTICE, "SilentGlue::dtor ", formatPointer(this));
}

void SilentGlue::doStart()
{
    HM_LOG(ENG_NOTICE, "SilentGlue::start");
    window_->startQuerying();
}

void SilentGlue::doDone()
{
    HM_LOG(ENG_NOTICE, "SilentGlue::done");
    // Must precede close(): it sets endReported_, without which closeEvent would take this close
    // for a cancel.
    window_->stopQuerying(false);
    window_->close();
}

void SilentGlue::doCancel()
{
    HM_LOG(ENG_NOTICE, "SilentGlue::cancel");
    // Passing true makes the window settle its result code before it closes.
    window_->stopQuerying(true);
    window_->close();
}

} // namespace hm

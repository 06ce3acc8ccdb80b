/*
 * Polls a job's progress and passes it to a strip. setTask and setProgressWidget supply the two
 * ends, startQuerying begins the ticks that call timerFired, and stopQuerying ends them and clears
 * the strip.
 */
#include "orvane/gui/qt/HMProgressTimer.h"

#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <cstdio>

namespace hm {

using logging::formatPointer;

HMProgressTimer::HMProgressTimer(QObject* parent) : QTimer(parent)
{
    HM_LOG(GUI_INFO, "HMProgressTimer::ctor ", formatPointer(this));
    setInterval(250);
    setSingleShot(false);
    connect(this, &QTimer::timeout, this, &HMProgressTimer::timerFired);
}

HMProgressTimer::~HMProgressTimer()
{
    HM_LOG(GUI_INFO, "HMProgressTimer::dtor ", formatPointer(this));
}

void HMProgressTimer::setTask(const GraphRunnerTaskPtr& task)
{
    HM_LOG(GUI_INFO, "HMProgressTimer::setTask ", formatPointer(this), " task=", formatPointer(task.get()));
    ticks_ = 0;
    task_ = task;
}

void HMProgressTimer::setProgressWidget(HMModuleHeaderFooter* widget)
{
    widget_ = widget;
}

void HMProgressTimer::startQuerying()
{
    HM_LOG(GUI_INFO, "HMProgressTimer::startQuerying ", formatPointer(this));
    // timerFired asserts a job, so the timer must not run without one.
    if (task_)
        start();
    else
        std::fputs("error: task is null, timer will not be started\n", stderr);
}

void HMProgressTimer::stopQuerying()
{
    HM_LOG(GUI_INFO, "HMProgressTimer::stopQuerying ", formatPointer(this));
    if (!task_)
        std::fputs("warning: task is null\n", stderr);
    stop();
    if (widget_) {
        widget_->setProgress(0);
        // repaint draws now; update would wait for the event loop.
        widget_->repaint();
    }
}

void HMProgressTimer::timerFired()
{
    HM_LOG(GUI_INFO, "HMProgressTimer::timerFired ", formatPointer(this), " ", ticks_);
    HM_ASSERT(task_);
    const auto [total, done] = task_->progress();
    // Nothing scheduled yet: 0 of 0 is no fraction, and the tick does not count.
    if (total <= 0)
        return;
    // The count comes first, so ticks add up even without a strip; ticks 1 to 3 draw nothing.
    if (++ticks_ < 4 || !widget_)
        return;
    // The share still to do: 10 of 40 done gives 0.75, and a finished job gives 0.
    widget_->setProgress(1.0f - float(done) / float(total));
    widget_->update();
}

} // namespace hm

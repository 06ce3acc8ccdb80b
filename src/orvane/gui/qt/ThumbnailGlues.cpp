/*
 * Connects finished engine jobs to the thumbnail canvas: each glue remembers its canvas, and its
 * done step passes the task's result image on.
 */
#include "orvane/gui/qt/ThumbnailGlues.h"

#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "util/log/Severities.h"

namespace hm {

using logging::formatPointer;

ResizeForThumbGlue::ResizeForThumbGlue(GraphRunnerTaskPtr task, ThumbnailCanvas* canvas)
    : HMQGlue(std::move(task)), canvas_(canvas)
{
    HM_LOG(ENG_NOTICE, formatPointer(this), " is ResizeForThumbGlue");
}

void ResizeForThumbGlue::doDone()
{
    // The pointer reads null once the canvas is destroyed, and the result is then dropped.
    if (canvas_)
        canvas_->updateThumbnailsToResizedImage(task()->getResultImage());
}

ThumbIndexGlue::ThumbIndexGlue(GraphRunnerTaskPtr task, ThumbnailCanvas* canvas, const QModelIndex& index)
    : HMQGlue(std::move(task)), canvas_(canvas), index_(index)
{
    HM_LOG(ENG_NOTICE, formatPointer(this), " is ThumbIndexGlue");
}

void ThumbIndexGlue::doDone()
{
    // index_ has followed its row through insertions and removals since the job was built.
    if (canvas_)
        canvas_->copyImageToIndex(index_, task()->getResultImage());
}

} // namespace hm

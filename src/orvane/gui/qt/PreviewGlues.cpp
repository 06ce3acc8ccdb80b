/*
 * Carries the reports of preview jobs into the window and its panes. A finished scaling job leads
 * to applyRecipeToImage; a finished render goes to the after pane and the histogram, and in the
 * thumbnail variant on to the canvas. Each result is shown only if the window still accepts the
 * job, and the progress timer is shared between successive renders.
 */
#include "orvane/gui/qt/PreviewGlues.h"

#include "orvane/gui/qt/HMModuleHistogram.h"
#include "orvane/gui/qt/HMProgressTimer.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/MainWindow.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "util/log/Severities.h"

namespace hm {

using logging::formatPointer;

ResizeForPreviewGlue::ResizeForPreviewGlue(GraphRunnerTaskPtr task, MainWindow* window, bool doThumbs)
    : HMQGlue(std::move(task)), window_(window), doThumbs_(doThumbs)
{
    HM_LOG(ENG_NOTICE, formatPointer(this), " is ResizeForPreviewGlue");
}

void ResizeForPreviewGlue::doDone()
{
    // The false here is the argument the render glues fill with their ephemeral flag; the cancel
    // below must pass the same value.
    if (window_ && window_->takeFinishedJob(task(), false))
        window_->applyRecipeToImage(task()->getResultImage(), doThumbs_);
}

void ResizeForPreviewGlue::doCancel()
{
    if (window_)
        window_->jobCancelled(task(), false);
}

PreviewGlue::PreviewGlue(GraphRunnerTaskPtr task, MainWindow* window, ImageDisplay* afterPane,
                         HMModuleHeaderFooter* progress, HMModuleHistogram* histogram, bool ephemeral)
    : HMQGlue(std::move(task)), window_(window), afterPane_(afterPane), histogram_(histogram), ephemeral_(ephemeral)
{
    HM_LOG(ENG_NOTICE, formatPointer(this), " is PreviewGlue");
    if (afterPane_) {
        // The parameter was moved into the base class, so the task has to be read back through
        // this->task().
        afterPane_->progressTimer->setTask(this->task());
        afterPane_->progressTimer->setProgressWidget(progress);
    }
}

void PreviewGlue::doStart()
{
    if (afterPane_)
        afterPane_->progressTimer->startQuerying();
}

void PreviewGlue::doDone()
{
    finish();
}

void PreviewGlue::doCancel()
{
    if (window_)
        window_->jobCancelled(task(), ephemeral_);
    // Runs after jobCancelled because it asks the window whether a render is going on.
    stopProgressUnlessSuperseded();
}

bool PreviewGlue::finish()
{
    // A refused job leaves pane and histogram untouched, and false keeps the subclass from
    // starting thumbnails.
    if (!window_ || !window_->takeFinishedJob(task(), ephemeral_)) {
        stopProgressUnlessSuperseded();
        return false;
    }
    window_->finishUpdatingPreview(ephemeral_);
    const ImagePtr result = window_->processedPicture(task()->getResultImage());
    if (afterPane_) {
        afterPane_->progressTimer->stopQuerying();
        afterPane_->copyImageToLabel(result, false);
    }
    if (histogram_) {
        histogram_->setImage(result);
        histogram_->recalculate();
        histogram_->update();
    }
    return true;
}

void PreviewGlue::stopProgressUnlessSuperseded()
{
    // A newer render's glue has taken the timer over; it stops it itself.
    if (afterPane_ && !(window_ && window_->rendering()))
        afterPane_->progressTimer->stopQuerying();
}

PreviewThumbGlue::PreviewThumbGlue(GraphRunnerTaskPtr task, MainWindow* window, ImageDisplay* afterPane,
                                   HMModuleHeaderFooter* progress, HMModuleHistogram* histogram,
                                   ThumbnailCanvas* canvas)
    : PreviewGlue(std::move(task), window, afterPane, progress, histogram, false), canvas_(canvas)
{
    HM_LOG(ENG_NOTICE, formatPointer(this), " is PreviewThumbGlue");
}

void PreviewThumbGlue::doDone()
{
    // The canvas gets the task's own result, not the processedPicture version that the pane shows.
    if (finish() && canvas_)
        canvas_->resizeImageForThumbnails(task()->getResultImage());
}

} // namespace hm

// The main window's preview: the resize job and the commit render, hover renders, the
// viewing and zoom modes and the mouse navigation over the two panes.
//
// Requests are coalesced so that the window never waits for more than one commit job
// and one hover render: a request that finds the picture and the preview size unchanged
// renders over the kept scaled picture; one that comes while a commit render is under
// half done cancels it, otherwise it waits (one waiting request, which reads the recipe
// when it starts).  A new picture or size always cancels and scales again.

#include "orvane/gui/qt/MainWindow.h"

#include "orvane/gui/qt/BasicAdjustmentsView.h"
#include "orvane/gui/qt/EditorSettings.h"
#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/HMLabel.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMModuleHistogram.h"
#include "orvane/gui/qt/HMModuleWidget.h"
#include "orvane/gui/qt/HMQGlue.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/PictureOrientation.h"
#include "orvane/gui/qt/PreviewGlues.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/SplitterAnimation.h"
#include "orvane/gui/qt/StyletView.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ReportIgnored.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/Scale.h"
#include "tincture/Point.h"
#include "util/Assert.h"
#include "util/log/Severities.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>

#include <QEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItem>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace hm {

using logging::formatPointer;

namespace {

// The picture label's frame on both sides, and that plus the caption under it.
constexpr int kFrames = 34;
// The sum of the other two, 34 + 16; fitToParent and fullSizePreviewClicked size the panes with
// it, so the three have to change together.
constexpr int kFramesAndCaption = 50;
constexpr int kCaption = 16;

Point sizePoint(const ImagePtr& image)
{
    return {std::int32_t(image->bounds().width()), std::int32_t(image->bounds().height())};
}

// Takes over the size and colour mode alone; no pixels are copied, so the result is a blank target
// for a render.
ImagePtr newImageLike(PixelPool& pool, const ImagePtr& image)
{
    return Image::createAtOrigin(pool, sizePoint(image), image->colorMode());
}

} // namespace

// ---- preview size and requests

QSize MainWindow::previewSize() const
{
    // At full size no frame is taken off. In a fitted pane of 834 x 650 the room is 834 - 34 = 800
    // by 650 - 34 - 16 = 600, before the thumbnail and input limits below.
    const int m = fullButton_->isChecked() ? 0 : kFrames;
    const int paneWidth = afterPane_->width();
    const int paneHeight = afterPane_->height();
    int w = paneWidth - m;
    int h = paneHeight - m - kCaption;
    const QSize thumb = styletCanvas_->thumbSize();
    if (w < thumb.width() || h < thumb.height()) {
        w = thumb.width();
        h = thumb.height();
    }
    if (paneWidth - m > shownWidth() || paneHeight - m + kCaption > shownHeight()) {
        w = shownWidth();
        h = shownHeight();
    }
    // A thumbnail larger than the input must not make the preview larger than it.
    return {std::min(w, shownWidth()), std::min(h, shownHeight())};
}

void MainWindow::updatePreview(bool doThumbs)
{
    HM_LOG(GUI_NOTICE, "MainWindow::updatePreview");
    if (closing_) {
        pendingCommit_ = false;
        cancelPreviewJob();
        cancelCommitJob();
        HM_LOG(GUI_NOTICE, "MainWindow::updatePreview done early, because we're closing");
        return;
    }
    HM_ASSERT(inputImage_);
    // The wish for new thumbnails outlives this call: a request that waits, or whose job is
    // cancelled, leaves it set until applyRecipeToImage picks it up and clears it.
    owedThumbs_ = owedThumbs_ || doThumbs;
    // The pane's size as shown; the input is scaled as stored.
    const QSize size = shownSize(orientation_, previewSize());
    // scaledInput_ and scaledSize_ are the key of the kept scaled picture. They are set when the
    // resize job is submitted, not when it ends, so a second request for the same size falls
    // through to the branches below instead of scaling again. Cancelling a resize sets scaledSize_
    // to an invalid QSize, which equals no real size and so forces a new scaling.
    if (inputImage_ != scaledInput_ || size != scaledSize_) {
        submitResize(size, doThumbs);
    } else if (commitJob_ && commitIsResize_) {
        // Its done step renders the recipe as it is by then.
        HM_LOG(GUI_NOTICE, "MainWindow::updatePreview the running resize job takes it");
    } else if (commitJob_ && commitHalfDone()) {
        // Just a flag, no recipe: finishUpdatingPreview or jobCancelled calls updatePreview again,
        // and the recipe is read there.
        pendingCommit_ = true;
        HM_LOG(GUI_NOTICE, "MainWindow::updatePreview waits for the running render");
    } else {
        // A commit render still under half done is cancelled inside this call, once the new recipe
        // has been read.
        applyRecipeToImage(scaledImage_, doThumbs);
    }
    HM_LOG(GUI_NOTICE, "MainWindow::updatePreview done");
}

void MainWindow::updatePreview()
{
    updatePreview(true);
}

void MainWindow::rescalePreview()
{
    HM_LOG(GUI_NOTICE, "MainWindow::rescalePreview");
    // A change of size by itself asks for no new thumbnails; they are requested here just as long
    // as there is no preview yet.
    updatePreview(!previewImage_);
    HM_LOG(GUI_NOTICE, "MainWindow::rescalePreview done");
}

void MainWindow::submitResize(const QSize& size, bool doThumbs)
{
    // The waiting hover and the waiting commit both belong to the old scaled picture. The cancels
    // have to come before scaledSize_ is set below, since cancelCommitJob invalidates that field
    // when the job it ends is a resize.
    pendingEphemeral_.reset();
    pendingCommit_ = false;
    cancelPreviewJob();
    cancelCommitJob();
    // At the input's own size the scaled picture would be a copy of it (as large as the
    // input itself): the input serves as it is.
    if (inputImage_->bounds() == Rect{0, 0, size.width(), size.height()}) {
        // No job runs on this path, so the key is recorded at once and the recipe is rendered
        // directly over the input.
        scaledInput_ = inputImage_;
        scaledSize_ = size;
        applyRecipeToImage(inputImage_, doThumbs);
        return;
    }
    const auto source = boost::make_shared<ImageNode>(inputImage_);
    const auto scale = boost::make_shared<Scale>(ScaleParams{"SC", size.width(), size.height()}, source);
    const auto graph = boost::make_shared<NodeGraph>("Scaled Image", scale);
    const GraphRunnerContextPtr ctx = engine_->newGraphRunnerContext();
    ctx->setFullImageSize(imageWidth_, imageHeight_);
    const auto task = boost::make_shared<GraphRunnerTask>(graph, ctx);
    // Handed over as QObject*, the type in which engineTaskStarted, engineTaskDone and
    // engineTaskCancelled receive a glue before they cast it back.
    task->setWatcherContext(static_cast<QObject*>(new ResizeForPreviewGlue(task, this, doThumbs)));
    task->setResultImage(
        Image::createAtOrigin(ctx->pixelPool(), {size.width(), size.height()}, inputImage_->colorMode()));
    submitCommit(task, true, false);
    // If the engine gives no job, the key stays unmatched and the next updatePreview tries the
    // scaling again. Recording it regardless would make later requests render over a picture that
    // was never scaled.
    if (commitJob_) {
        scaledInput_ = inputImage_;
        scaledSize_ = size;
    }
}

void MainWindow::applyRecipeToImage(const ImagePtr& scaled, bool doThumbs)
{
    HM_LOG(GUI_NOTICE, "MainWindow::applyRecipeToImage ", formatPointer(scaled.get()), " do thumbs ", doThumbs);
    if (closing_) {
        HM_LOG(GUI_NOTICE, "MainWindow::applyRecipeToImage ", formatPointer(scaled.get()), " do thumbs ", doThumbs,
               " done early, because we're closing");
        return;
    }
    HM_ASSERT(scaled);
    // The before pane shows the scaled input, as the split view's left half does.
    if (scaled != scaledImage_ && compareButton_->isChecked())
        beforePane_->copyImageToLabel(scaled, false);
    scaledImage_ = scaled;
    // Each commit renders into a new image. previewImage_ may still be on show and may be the
    // source of a hovered stylet, so it must not be written to; finishUpdatingPreview swaps the
    // new one in when it is complete.
    renderImage_ = newImageLike(engine_->pixelPool(), scaledImage_);
    const RecipePackagePtr package = recipeModel_->createRecipeBlueprint()->attributesApplied();
    // A superseded render hands its thumbnail refresh on to this one.
    cancelCommitJob();
    // Read after cancelCommitJob, which moves the cancelled job's commitThumbs_ into owedThumbs_.
    // Read earlier, a refresh that the superseded render was to bring would be lost.
    const bool thumbs = doThumbs || owedThumbs_;
    owedThumbs_ = false;
    if (thumbs && (styletsButton_->isChecked() || !previewImage_))
        applyBlueprintToImageAndUpdateThumbs(renderImage_, package);
    else
        applyBlueprintToPreviewImage(scaledImage_, renderImage_, package, false);
    HM_LOG(GUI_NOTICE, "MainWindow::applyRecipeToImage ", formatPointer(scaled.get()), " do thumbs ", doThumbs,
           " done");
}

void MainWindow::applyBlueprintToPreviewImage(const ImagePtr& source, const ImagePtr& target,
                                              const RecipePackagePtr& package, bool ephemeral)
{
    HM_LOG(GUI_NOTICE, "applyBlueprintToPreviewImage");
    if (closing_)
        return;
    // A hover does not compete with a running commit. It is parked as a copy, a later hover
    // replaces it, and renderPendingHover starts it when the commit ends. No target is kept for
    // it, as the preview size may differ by then.
    if (ephemeral && commitJob_) {
        pendingEphemeral_ = package->cloned("");
        return;
    }
    const GraphRunnerTaskPtr task = FullSizeRender::renderTask(*engine_, *package, source, sizePoint(inputImage_));
    task->setResultImage(target);
    task->setWatcherContext(
        static_cast<QObject*>(new PreviewGlue(task, this, afterPane_, previewPanel_->header, histogramPanel_, ephemeral)));
    // Done for both kinds of render: a new hover replaces the old one, which keeps hover renders
    // to one at a time, and a new commit makes a hover over the old preview pointless.
    cancelPreviewJob();
    if (ephemeral) {
        previewJob_ = engine_->submit(task);
        // previewTask_ is set together with previewJob_, because takeFinishedJob recognises the
        // job by its task.
        if (previewJob_)
            previewTask_ = task;
    } else {
        cancelCommitJob();
        submitCommit(task, false, false);
    }
    HM_LOG(GUI_NOTICE, "applyBlueprintToPreviewImage done");
}

void MainWindow::applyBlueprintToImageAndUpdateThumbs(const ImagePtr& target, const RecipePackagePtr& package)
{
    HM_LOG(GUI_NOTICE, "MainWindow::applyBlueprintToImageAndUpdateThumbs");
    if (closing_)
        return;
    const GraphRunnerTaskPtr task =
        FullSizeRender::renderTask(*engine_, *package, scaledImage_, sizePoint(inputImage_));
    task->setResultImage(target);
    // The glue gets the canvas that is in use now; a switch of the stylets button while the job
    // runs does not redirect it.
    ThumbnailCanvas* canvas = styletsButton_->isChecked() ? styletCanvas_ : recipeCanvas_;
    task->setWatcherContext(static_cast<QObject*>(
        new PreviewThumbGlue(task, this, afterPane_, previewPanel_->header, histogramPanel_, canvas)));
    cancelPreviewJob();
    cancelCommitJob();
    // The last argument marks the job as carrying a thumbnail refresh, so that cancelling it puts
    // the refresh back into owedThumbs_.
    submitCommit(task, false, true);
}

// Needs a commitTask_, so callers check commitJob_ first; submitCommit sets the two together.
// Doubling done avoids the rounding of a halved total: of 9 tiles, 4 give 8 >= 9, not half, and 5
// give 10 >= 9, half done.
bool MainWindow::commitHalfDone() const
{
    // A render still being prepared has no tiles yet: 0 of 0 is not half.
    const auto [total, done] = commitTask_->progress();
    return total > 0 && 2 * done >= total;
}

// Expects the previous commit to have been cancelled or taken already. When the engine returns no
// job, the fields simply keep the cleared state that cancelCommitJob left.
void MainWindow::submitCommit(const Engine::TaskPtr& task, bool resize, bool thumbs)
{
    commitJob_ = engine_->submit(task);
    if (!commitJob_)
        return;
    commitTask_ = task;
    commitIsResize_ = resize;
    commitThumbs_ = thumbs;
}

// ---- the ends of jobs

bool MainWindow::takeFinishedJob(const Engine::TaskPtr& task, bool ephemeral)
{
    // Tells whether the report is for the job that still counts, and if so clears its fields. A
    // superseded job can report its end late; by then its task has been dropped or replaced by a
    // newer one, so the answer is false and the newer job's fields stay untouched.
    if (ephemeral) {
        if (!previewJob_ || previewTask_ != task)
            return false;
        previewJob_.reset();
        previewTask_.reset();
        return true;
    }
    if (!commitJob_ || commitTask_ != task)
        return false;
    commitJob_.reset();
    commitTask_.reset();
    commitIsResize_ = false;
    commitThumbs_ = false;
    return true;
}

void MainWindow::jobCancelled(const Engine::TaskPtr& task, bool ephemeral)
{
    // Both flags are read before takeFinishedJob, which resets them.
    const bool wasResize = !ephemeral && commitIsResize_;
    const bool owed = !ephemeral && commitThumbs_;
    if (!takeFinishedJob(task, ephemeral) || ephemeral)
        return;
    // Cancelled from outside (a cancel-all, a failed render): what waited goes on.
    HM_LOG(GUI_NOTICE, "MainWindow::jobCancelled ", formatPointer(task.get()));
    owedThumbs_ = owedThumbs_ || owed;
    // The scaled picture of that size never came, so the key is spoilt and the next updatePreview
    // scales again.
    if (wasResize)
        scaledSize_ = QSize();
    if (closing_)
        return;
    // The waiting commit goes first, since it will replace the preview that a hover builds on; the
    // hover gets its turn when that commit ends. Thumbnails still due travel in owedThumbs_, hence
    // the false.
    if (pendingCommit_) {
        pendingCommit_ = false;
        updatePreview(false);
    } else if (previewImage_) {
        renderPendingHover();
    }
}

// A resize job does not count: it yields the scaled input, not a rendered recipe.
bool MainWindow::rendering() const noexcept
{
    return previewJob_ || (commitJob_ && !commitIsResize_);
}

// The finished job must have been taken with takeFinishedJob before this runs. With commitJob_
// still set, renderPendingHover would park its hover again, and updatePreview could set
// pendingCommit_ again and wait for a job that has already ended.
void MainWindow::finishUpdatingPreview(bool ephemeral)
{
    HM_LOG(GUI_NOTICE, "finishUpdatingPreview");
    // A hover's result leaves previewImage_ alone, which is how resetPreview can bring the
    // committed look back without rendering.
    if (ephemeral) {
        HM_LOG(GUI_NOTICE, "finishUpdatingPreview done");
        return;
    }
    previewImage_ = renderImage_;
    // The glue shows processedPicture right after this; only the unprocessed picture of
    // the split view is set here.
    if (splitButton_->isChecked())
        showInAfterPane(scaledImage_, true);
    histogramPanel_->setImage(processedPicture(previewImage_));
    histogramPanel_->setOrigImage(scaledImage_);
    if (pendingCommit_ && !closing_) {
        // Cleared before the call, because updatePreview uses the same flag to note a new wait.
        pendingCommit_ = false;
        updatePreview(false);
    } else {
        renderPendingHover();
    }
    HM_LOG(GUI_NOTICE, "finishUpdatingPreview done");
}

// In the before mode the scaled input stands in for the render, so a commit that ends in that mode
// does not replace what the user chose to see. Without a scaled picture the render itself is
// returned.
ImagePtr MainWindow::processedPicture(const ImagePtr& render) const
{
    return beforeButton_->isChecked() && scaledImage_ ? scaledImage_ : render;
}

// A hover passes through three states and any one of them counts: being rendered, parked behind a
// commit, or finished with its item still in ephemeralModel_.
bool MainWindow::hoverOn() const
{
    return previewJob_ || pendingEphemeral_ || ephemeralModel_->rowCount() > 0;
}

void MainWindow::endHover()
{
    if (hoverOn())
        resetPreview();
}

// Needs a previewImage_, whose size and colour mode the target takes: finishUpdatingPreview has
// just set it and jobCancelled checks for it.
void MainWindow::renderPendingHover()
{
    // A hover still in effect goes on top of the new preview, as the recipe views show
    // it on top of the new recipe (after an undo or a resize under the resting pointer).
    if (!pendingEphemeral_ && !previewJob_ && !accepting_ && ephemeralModel_->rowCount() > 0) {
        try {
            pendingEphemeral_ = ephemeralModel_->createRecipeBlueprint()->attributesApplied();
        } catch (const std::exception& e) {
            HM_REPORT_IGNORED(e);
        }
    }
    if (!pendingEphemeral_)
        return;
    // The move empties pendingEphemeral_, so the same hover is not started a second time when the
    // next commit ends.
    const RecipePackagePtr package = std::move(pendingEphemeral_);
    ephemeralImage_ = newImageLike(engine_->pixelPool(), previewImage_);
    // A hovered recipe replaces the look; a hovered stylet goes on top of it.
    applyBlueprintToPreviewImage(hoverIsRecipe_ ? scaledImage_ : previewImage_, ephemeralImage_, package, true);
}

// ---- hovers

void MainWindow::addMimeDataToEphemeral(QSharedPointer<QMimeData> data, bool isRecipe)
{
    // Once Finish was given, what the window shows stays what it writes.
    if (!previewImage_ || !data || accepting_ || closing_)
        return;
    HM_LOG(GUI_NOTICE, "addMimeDataToEphemeral ", formatPointer(data.get()), " ", isRecipe, " begin");
    try {
        // The model holds the current hover alone; without the clear, the new item would be
        // combined with the one hovered before it.
        ephemeralModel_->clear();
        ephemeralModel_->dropMimeData(data.get(), Qt::CopyAction, 0, 0, QModelIndex());
        if (isRecipe && ephemeralModel_->rowCount() > 0)
            ephemeralModel_->item(0)->setData(true, ReplaceRole);
        ephemeralImage_ = newImageLike(engine_->pixelPool(), scaledImage_);
        const RecipePackagePtr package = ephemeralModel_->createRecipeBlueprint()->attributesApplied();
        // Kept because the render may be parked: renderPendingHover then has just the package and
        // needs this flag to choose between the scaled input and the preview as its source.
        hoverIsRecipe_ = isRecipe;
        applyBlueprintToPreviewImage(isRecipe ? scaledImage_ : previewImage_, ephemeralImage_, package, true);
    } catch (const std::exception& e) {
        // A hovered item whose recipe does not read shows nothing.
        HM_REPORT_IGNORED(e);
        // An emptied model also lets hoverOn see no hovered item, and renderPendingHover will not
        // try the unreadable one again.
        ephemeralModel_->clear();
        return;
    }
    // Reached after the recipe was read without an exception, so the views do not switch to a
    // hover that failed.
    if (StyletView* view = recipeStyletView())
        view->setShowEphemeral(true);
    if (basicsView_)
        basicsView_->setShowEphemeral(true);
    HM_LOG(GUI_NOTICE, "addMimeDataToEphemeral ", formatPointer(data.get()), " ", isRecipe, " done");
}

void MainWindow::resetPreview()
{
    HM_LOG(GUI_NOTICE, "resetPreview begin");
    pendingEphemeral_.reset();
    cancelPreviewJob();
    // While a commit runs the old preview is not shown again: the commit's result comes.
    if (previewImage_ && !commitJob_) {
        showInAfterPane(processedPicture(previewImage_), false);
        updateHistogram(processedPicture(previewImage_));
    }
    // Clearing the model is what ends the hover for good: as long as it has rows,
    // renderPendingHover rebuilds the hover from it after the next commit.
    ephemeralModel_->clear();
    if (StyletView* view = recipeStyletView())
        view->setShowEphemeral(false);
    if (basicsView_)
        basicsView_->setShowEphemeral(false);
    HM_LOG(GUI_NOTICE, "resetPreview done");
}

void MainWindow::cancelPreviewJob()
{
    boost::shared_ptr<util::fj::Submission> job;
    // The job leaves the member before it is cancelled. Should its cancel report arrive while
    // cancel() runs, takeFinishedJob finds no job and jobCancelled returns without restarting
    // anything.
    job.swap(previewJob_);
    previewTask_.reset();
    if (!job)
        return;
    HM_LOG(GUI_NOTICE, "MainWindow::cancelPreviewJob ", formatPointer(job.get()));
    job->cancel();
}

void MainWindow::cancelCommitJob()
{
    boost::shared_ptr<util::fj::Submission> job;
    // Taken out of the member first, as in cancelPreviewJob, so that jobCancelled ignores the
    // report and the bookkeeping below is done once, here. pendingCommit_ is left as it is;
    // callers that make a waiting request obsolete clear it themselves.
    job.swap(commitJob_);
    commitTask_.reset();
    // The key was recorded at submission for a picture that will now not arrive. The invalid size
    // makes the next updatePreview scale again even if the size asked for is the same.
    if (commitIsResize_)
        scaledSize_ = QSize();
    owedThumbs_ = owedThumbs_ || commitThumbs_;
    commitIsResize_ = false;
    commitThumbs_ = false;
    if (!job)
        return;
    HM_LOG(GUI_NOTICE, "MainWindow::cancelCommitJob ", formatPointer(job.get()));
    job->cancel();
}

void MainWindow::setICCProfile(const std::vector<std::uint8_t>& profile)
{
    HM_LOG(GUI_NOTICE, "MainWindow setICCProfile len=", profile.size());
    iccProfile_ = profile;
    // Made once, before the panes and canvases that keep it.
    const cmsHTRANSFORM previous = monitorTransform_;
    // The transform wants bits per sample: 1 byte gives 8, 2 bytes give 16. The old handle is
    // freed after the member holds the new one, so monitorTransform_ does not point at a deleted
    // transform in between.
    monitorTransform_ = getTransform(iccProfile_, 8 * colorMode_.bytesPerSample);
    if (previous)
        cmsDeleteTransform(previous);
    HM_LOG(GUI_NOTICE, "MainWindow setICCProfile result ", formatPointer(monitorTransform_));
}

// ---- engine reports

void MainWindow::engineTaskStarted(QObject* glue)
{
    HM_LOG(ENG_NOTICE, "engineTaskStarted ", formatPointer(glue));
    auto* hmqglue = qobject_cast<HMQGlue*>(glue);
    HM_ASSERT_F(hmqglue, "glue=%p", static_cast<void*>(glue));
    hmqglue->start();
}

void MainWindow::engineTaskDone(QObject* glue)
{
    HM_LOG(ENG_NOTICE, "engineTaskDone ", formatPointer(glue));
    // The cast comes before receiveDone, and afterwards nothing but the pointer's value is used,
    // so this method does not rely on the glue outliving the call. The assertion stands last so
    // that watcher_ is told of the end even if the cast failed.
    const bool hmqglue = qobject_cast<HMQGlue*>(glue) != nullptr;
    HMQGlue::receiveDone(glue, *watcher_);
    HM_ASSERT_F(hmqglue, "glue=%p", static_cast<void*>(glue));
}

void MainWindow::engineTaskCancelled(QObject* glue)
{
    HM_LOG(ENG_NOTICE, "engineTaskCancelled ", formatPointer(glue));
    const bool hmqglue = qobject_cast<HMQGlue*>(glue) != nullptr;
    HMQGlue::receiveCancelled(glue, *watcher_);
    HM_ASSERT_F(hmqglue, "glue=%p", static_cast<void*>(glue));
}

void MainWindow::engineQueueEmptied()
{
    HM_LOG(ENG_NOTICE, "MainWindow::engineQueueEmptied");
    TaskWatcher::interruptEventWait();
}

void MainWindow::livenessWatchdog()
{
    HM_LOG(ENG_NOTICE, "MainWindow::livenessWatchdog");
    TaskWatcher::interruptEventWait();
}

// ---- pictures and modes

void MainWindow::showInAfterPane(const ImagePtr& image, bool asUnprocessed)
{
    // Before the first scaling or render there is no picture yet; the pane then keeps what it
    // shows.
    if (image)
        afterPane_->copyImageToLabel(image, asUnprocessed);
}

void MainWindow::updateHistogram(const ImagePtr& processed)
{
    histogramPanel_->setImage(processed);
    histogramPanel_->setOrigImage(scaledImage_);
    histogramPanel_->recalculate();
    histogramPanel_->update();
}

// Leaves exactly the given button checked. Callers that ask compareButton_ whether a comparison is
// open have to do so before this call.
void MainWindow::setModeButtons(HMModuleButton* checked)
{
    for (HMModuleButton* b : {beforeButton_, afterButton_, compareButton_, splitButton_})
        b->setChecked(b == checked);
}

// The stored numbers are 1 for before, 2 for after, 3 for side by side and 4 for split, as the
// four mode methods below pass them. Changing them would alter the meaning of settings already
// saved.
void MainWindow::writePreviewStyle(int style)
{
    QSettings s = editorSettings();
    s.beginGroup(QStringLiteral("MainWindow"));
    s.setValue(QStringLiteral("previewstyle"), style);
}

void MainWindow::showOrigClicked()
{
    HM_LOG(GUI_NOTICE, "MainWindow::showOrigClicked");
    showInAfterPane(scaledImage_, false);
    updateHistogram(scaledImage_);
    // Asked before setModeButtons unchecks the compare button; afterwards the answer would be no
    // and the before pane would stay open.
    if (compareButton_->isChecked())
        animateSideBySide(false);
    setModeButtons(beforeButton_);
    afterPane_->label->setSplit(false);
    writePreviewStyle(1);
}

void MainWindow::showAfterClicked()
{
    HM_LOG(GUI_NOTICE, "MainWindow::showAfterClicked");
    showInAfterPane(previewImage_, false);
    updateHistogram(previewImage_);
    if (compareButton_->isChecked())
        animateSideBySide(false);
    setModeButtons(afterButton_);
    afterPane_->label->setSplit(false);
    writePreviewStyle(2);
}

void MainWindow::clickSideBySide()
{
    HM_LOG(GUI_NOTICE, "MainWindow::clickSideBySide");
    // Checked before the animation starts, because sideBySideAnimFinished hides the before pane
    // whenever this button is not checked.
    compareButton_->setChecked(true);
    sideBySideClicked(true);
    setModeButtons(compareButton_);
    afterPane_->label->setSplit(false);
    writePreviewStyle(3);
}

void MainWindow::clickSplit()
{
    HM_LOG(GUI_NOTICE, "MainWindow::clickSplit");
    if (previewImage_) {
        // The label takes two pictures for the split, the unprocessed one and the processed one,
        // and both have to come from the same preview. Before the first preview neither is copied.
        showInAfterPane(scaledImage_, true);
        showInAfterPane(previewImage_, false);
    }
    afterPane_->label->setSplit(true);
    updateHistogram(previewImage_);
    if (compareButton_->isChecked())
        animateSideBySide(false);
    setModeButtons(splitButton_);
    writePreviewStyle(4);
}

void MainWindow::toggleBeforeAfter()
{
    // Any mode other than before leads to before, and the next toggle leads to after: starting
    // from side by side, two toggles end in the after mode, not back in the comparison.
    const bool wasBefore = beforeButton_->isChecked();
    beforeButton_->setChecked(!wasBefore);
    if (wasBefore)
        showAfterClicked();
    else
        showOrigClicked();
}

void MainWindow::sideBySideClicked(bool on)
{
    HM_LOG(GUI_NOTICE, "MainWindow::sideBySideClicked");
    animateSideBySide(on);
    afterButton_->setChecked(false);
    beforeButton_->setChecked(false);
}

void MainWindow::animateSideBySide(bool on)
{
    // The animation starts from the sizes the splitter has at this moment, so a click during a
    // running animation turns it round without a jump.
    const QList<int> sizes = compareSplitter_->sizes();
    const int width = compareSplitter_->width();
    compareAnimation_->stop();
    if (on) {
        HM_LOG(GUI_NOTICE, "sideBySide clicked");
        beforeScrollArea_->show();
        beforePane_->caption->setText(QStringLiteral("Before"));
        // The scaled input, never the input itself: a full-size picture of the input
        // held for a fitted pane costs more memory than the input.
        if (scaledImage_)
            beforePane_->copyImageToLabel(scaledImage_, false);
        compareAnimation_->setStartSizes(sizes);
        // With a splitter 1000 wide the panes move to 500 and 500 here, and to 0 and 1000 when the
        // comparison closes.
        compareAnimation_->setEndSizes({width / 2, width / 2});
        compareAnimation_->start();
        afterPane_->caption->setText(QStringLiteral("After"));
    } else {
        HM_LOG(GUI_NOTICE, "sideBySide unclicked");
        compareAnimation_->setStartSizes(sizes);
        compareAnimation_->setEndSizes({0, width});
        compareAnimation_->start();
        afterPane_->caption->setText(QString());
    }
    // The before pane takes over the after pane's scroll position, so that both show the same part
    // of the picture.
    beforeScrollArea_->horizontalScrollBar()->setValue(afterScrollArea_->horizontalScrollBar()->value());
    beforeScrollArea_->verticalScrollBar()->setValue(afterScrollArea_->verticalScrollBar()->value());
    fitToParent(beforePane_, shownWidth(), shownHeight());
    fitToParent(afterPane_, shownWidth(), shownHeight());
}

void MainWindow::sideBySideAnimFinished()
{
    // Hidden once the closing animation is over, so the pane can be seen sliding away. The button
    // is asked again since the comparison may have been reopened meanwhile.
    if (!compareButton_->isChecked())
        beforeScrollArea_->hide();
    fitToParent(afterPane_, shownWidth(), shownHeight());
}

void MainWindow::uncheckOrig()
{
    beforeButton_->setChecked(false);
}

// ---- zoom

void MainWindow::fitToParent(QWidget* widget, int width, int height)
{
    HM_LOG(GUI_INFO, "MainWindow::fitToParent");
    if (!fitButton_->isChecked())
        return;
    HM_ASSERT(widget->parent());
    if (width <= 0 || height <= 0)
        return;
    // The after area is measured for both panes, which gives them the same size even while the
    // splitter is moving.
    const int areaWidth = afterScrollArea_->width();
    const int areaHeight = afterScrollArea_->height();
    const float ratio = float(width) / float(height);
    // A picture far wider or taller than the area keeps a row or column of pixels
    // instead of vanishing, and an area smaller than the frames holds one pixel.
    const int roomWidth = std::max(1, areaWidth - 54);
    // Height is tried first, then width. For a 4000 x 2000 picture in an area of 1054 x 854 the
    // room is 1000 x 800: h = 800 would need w = 1600, which is capped to 1001 and so found too
    // wide, giving h = 500 and w = 1000. The widget becomes 1034 x 550. The cap at one above the
    // room keeps the overflow visible to the test below and an extreme ratio within the range of
    // int.
    int h = std::max(1, areaHeight - 54);
    int w = int(std::min(float(h) * ratio, float(roomWidth) + 1));
    if (w > roomWidth) {
        h = std::max(1, int(float(roomWidth) / ratio));
        w = int(std::min(ratio * float(h), float(roomWidth)));
    }
    w = std::max(1, w);
    // A picture smaller than the room is not enlarged: 300 x 200 in that same area would fit at
    // 999 x 666, but the widget gets 334 x 250.
    if (w > width || h > height)
        widget->resize(width + kFrames, height + kFramesAndCaption);
    else
        widget->resize(w + kFrames, h + kFramesAndCaption);
}

void MainWindow::fitPreviewClicked(bool checked)
{
    HM_LOG(GUI_NOTICE, "MainWindow::fitPreviewClicked");
    if (checked) {
        // Unchecked before updatePreview, as previewSize reads this button to decide about the
        // frames.
        fullButton_->setChecked(false);
        fitToParent(afterPane_, shownWidth(), shownHeight());
        fitToParent(beforePane_, shownWidth(), shownHeight());
        updatePreview(true);
    } else if (!fullButton_->isChecked()) {
        // Clicking the other button when both are off keeps one of the two zoom modes in force;
        // fullSizePreviewClicked does the same in reverse.
        fullButton_->click();
    }
}

void MainWindow::fullSizePreviewClicked(bool checked)
{
    HM_LOG(GUI_NOTICE, "MainWindow::fullSizePreviewClicked");
    if (checked) {
        fitButton_->setChecked(false);
        for (ImageDisplay* pane : {afterPane_, beforePane_}) {
            // One picture pixel per screen unit of the widget. The caption lies outside the label,
            // so a 4000 x 3000 picture gives a label of 4034 x 3034 in a pane of 4034 x 3050.
            pane->label->resize(shownWidth() + kFrames, shownHeight() + kFrames);
            pane->resize(shownWidth() + kFrames, shownHeight() + kFramesAndCaption);
        }
        updatePreview(true);
    } else if (!fitButton_->isChecked()) {
        fitButton_->click();
    }
}

void MainWindow::zoomPreviewIn()
{
    fullButton_->setChecked(true);
    fullSizePreviewClicked(true);
}

void MainWindow::zoomPreviewOut()
{
    // Has to come first: fitToParent returns without resizing while the fit button is unchecked.
    fitButton_->setChecked(true);
    fullButton_->setChecked(false);
    fitToParent(afterPane_, shownWidth(), shownHeight());
    fitToParent(beforePane_, shownWidth(), shownHeight());
}

// ---- mouse navigation

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == afterScrollArea_ || watched == beforeScrollArea_) {
        auto* area = static_cast<QScrollArea*>(watched);
        if (type == QEvent::Resize && fitButton_->isChecked()) {
            fitToParent(afterPane_, shownWidth(), shownHeight());
            fitToParent(beforePane_, shownWidth(), shownHeight());
            // The panes follow every resize event at once, but starting a running QTimer begins
            // its wait anew, so a drag of the window edge does not ask for a new scaling at each
            // step.
            rescaleTimer_->start();
        }
        if (fullButton_->isChecked()) {
            if (type == QEvent::MouseButtonPress) {
                dragging_ = true;
                lastDragPosition_ = static_cast<QMouseEvent*>(event)->position().toPoint();
                area->setCursor(Qt::ClosedHandCursor);
            } else if (type == QEvent::MouseButtonRelease) {
                dragging_ = false;
                area->setCursor(Qt::OpenHandCursor);
            } else if (type == QEvent::MouseMove) {
                if (!dragging_)
                    return false;
                const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
                // Old position minus new, so the picture follows the hand: moving from x = 100 to
                // x = 90 gives +10, the bars advance by 10 and the picture shifts left. Both areas
                // scroll together to keep the comparison aligned.
                const QPoint delta = lastDragPosition_ - position;
                lastDragPosition_ = position;
                for (QScrollArea* a : {afterScrollArea_, beforeScrollArea_}) {
                    a->horizontalScrollBar()->setValue(a->horizontalScrollBar()->value() + delta.x());
                    a->verticalScrollBar()->setValue(a->verticalScrollBar()->value() + delta.y());
                }
                return true;
            }
        } else if (type == QEvent::MouseMove) {
            area->setCursor(Qt::ArrowCursor);
        }
        return false;
    }
    if (watched == afterPane_->label || watched == beforePane_->label) {
        if (type == QEvent::MouseMove && fitButton_->isChecked()) {
            afterScrollArea_->setCursor(Qt::ArrowCursor);
            beforeScrollArea_->setCursor(Qt::ArrowCursor);
        } else if (type == QEvent::Wheel) {
            const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
            const bool vertical = angle.y() != 0;
            // A usual wheel notch is 120, so turning it up gives -60 and the view moves up by 60.
            // The horizontal angle is used when there is no vertical one; an angle of 1 is halved
            // to 0 and moves nothing.
            const int d = -((vertical ? angle.y() : angle.x()) / 2);
            for (QScrollArea* a : {afterScrollArea_, beforeScrollArea_}) {
                QScrollBar* bar = vertical ? a->verticalScrollBar() : a->horizontalScrollBar();
                bar->setValue(bar->value() + d);
            }
            // Consumed here, otherwise the scroll area would handle the same wheel event and
            // scroll a second time.
            return true;
        }
        return false;
    }
    if (watched == this && (type == QEvent::Move || type == QEvent::Resize)) {
        QSettings s = editorSettings();
        s.beginGroup(QStringLiteral("MainWindow"));
        // Saved on each move or resize rather than at closing. The event is not consumed, so the
        // window still handles it as usual.
        s.setValue(QStringLiteral("geometry"), geometry());
    }
    return false;
}

} // namespace hm

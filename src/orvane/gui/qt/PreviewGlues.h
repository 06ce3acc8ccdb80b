#pragma once
// The glues of the main window's preview jobs: the job that scales the input to the
// preview size (ResizeForPreviewGlue), a render of the recipe or of a hovered item over
// the scaled picture (PreviewGlue), and a recipe render that the library's thumbnails
// follow (PreviewThumbGlue).
//
// A glue's end step first asks the window whether its job is still the current one of
// its kind (MainWindow::takeFinishedJob): a job superseded while its done report was
// already queued shows nothing and starts nothing.  A render glue says whether its
// render is ephemeral (a hover), which the window's end of a render goes by.
//
// Every widget is held through a QPointer: a window destroyed while jobs are still in
// flight is never touched by their late reports.
//
// Threads: GUI thread only, like every glue (HMQGlue.h).

#include "orvane/gui/qt/HMQGlue.h"

#include <QPointer>

namespace hm {

class HMModuleHeaderFooter;
class HMModuleHistogram;
class ImageDisplay;
class MainWindow;
class ThumbnailCanvas;

class ResizeForPreviewGlue : public HMQGlue {
public:
    ResizeForPreviewGlue(GraphRunnerTaskPtr task, MainWindow* window, bool doThumbs);

    bool doThumbs() const noexcept { return doThumbs_; }

protected:
    void doStart() override {}
    // MainWindow::applyRecipeToImage with the scaled picture and the flag.
    void doDone() override;
    void doCancel() override;

private:
    QPointer<MainWindow> window_;
    bool doThumbs_;
};

class PreviewGlue : public HMQGlue {
public:
    // Hands the job to the after pane's progress timer, with the strip as its display.
    PreviewGlue(GraphRunnerTaskPtr task, MainWindow* window, ImageDisplay* afterPane, HMModuleHeaderFooter* progress,
                HMModuleHistogram* histogram, bool ephemeral);

    bool ephemeral() const noexcept { return ephemeral_; }

protected:
    // Starts the progress display.
    void doStart() override;
    // MainWindow::finishUpdatingPreview, then what the mode shows of the result
    // (MainWindow::processedPicture) in the after pane as its processed picture and in
    // the histogram.
    void doDone() override;
    // Stops the progress display unless a newer render owns it.
    void doCancel() override;

    // The done step's check: true when the job was current and its result was shown.
    bool finish();

private:
    void stopProgressUnlessSuperseded();

    QPointer<MainWindow> window_;
    QPointer<ImageDisplay> afterPane_;
    QPointer<HMModuleHistogram> histogram_;
    bool ephemeral_;
};

class PreviewThumbGlue : public PreviewGlue {
public:
    PreviewThumbGlue(GraphRunnerTaskPtr task, MainWindow* window, ImageDisplay* afterPane,
                     HMModuleHeaderFooter* progress, HMModuleHistogram* histogram, ThumbnailCanvas* canvas);

protected:
    // PreviewGlue's, then ThumbnailCanvas::resizeImageForThumbnails with the result.
    void doDone() override;

private:
    QPointer<ThumbnailCanvas> canvas_;
};

} // namespace hm

#pragma once
// The glues of the thumbnail canvas's engine jobs: the scaling job of a new picture
// (ResizeForThumbGlue) and one job per thumbnail (ThumbIndexGlue).  Their done steps
// hand the job's result image to the canvas; start and cancel do nothing.
//
// A glue holds its canvas through a QPointer: a canvas destroyed while its jobs are
// still in flight is never touched by their late reports.  The index of a thumbnail is
// kept as a persistent index of the canvas's categorized model, so a row removed
// meanwhile arrives as an invalid index, which the canvas drops.
//
// Threads: GUI thread only, like every glue (HMQGlue.h).

#include "orvane/gui/qt/HMQGlue.h"

#include <QPersistentModelIndex>
#include <QPointer>

namespace hm {

class ThumbnailCanvas;

class ResizeForThumbGlue : public HMQGlue {
public:
    ResizeForThumbGlue(GraphRunnerTaskPtr task, ThumbnailCanvas* canvas);

protected:
    void doStart() override {}
    // ThumbnailCanvas::updateThumbnailsToResizedImage with the scaled picture.
    void doDone() override;
    void doCancel() override {}

private:
    QPointer<ThumbnailCanvas> canvas_;
};

class ThumbIndexGlue : public HMQGlue {
public:
    ThumbIndexGlue(GraphRunnerTaskPtr task, ThumbnailCanvas* canvas, const QModelIndex& index);

    const QPersistentModelIndex& index() const noexcept { return index_; }

protected:
    void doStart() override {}
    // ThumbnailCanvas::copyImageToIndex with the index and the finished thumbnail.
    void doDone() override;
    void doCancel() override {}

private:
    QPointer<ThumbnailCanvas> canvas_;
    QPersistentModelIndex index_;
};

} // namespace hm

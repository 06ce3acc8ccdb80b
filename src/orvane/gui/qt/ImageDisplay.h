#pragma once
// A preview pane: an engine image shown through the monitor's colour transform in an
// HMImageLabel, with a caption under it.
//
// copyImageToLabel converts on the fork-join pool, rows spread over its workers, into a
// picture whose memory comes from the pixel pool; the picture is handed to the label on
// the GUI thread (then pictureSet), so the GUI thread never waits for the conversion.
// Only the newest picture of each kind reaches the label: an older conversion still
// under way when a newer one is asked for is dropped.  One dropped by the pool itself
// (a cancel-all) is asked for again, up to three times.  The picture of each kind that
// the label last let go of is kept, when nothing else holds it, and the next picture
// of its size is converted into it (so a pane holds at most two pictures of a kind);
// a picture over 32 MiB (a full-size preview) is let go of instead, and so is any
// picture once the label shows parts (no whole picture comes until it is fitted again).
//
// A picture over 32 MiB is converted only where the label is seen, 128 pixels around
// included: the display keeps the image and, when the label shows more of it (a
// scroll, a resize, the opening of the pane), converts the part now seen, while the
// label paints the part it has.  The unprocessed one waits for a split view.  A label
// that is not shown gets the whole picture, as there is no view to go by.
//
// Pictures are shown as the file's orientation says (setOrientation): the images keep
// their stored rows, and parts are taken from the stored rows that show there.
//
// The transform (null: samples copied, MonitorTransform.h), the pixel pool and the
// fork-join pool are not owned and must outlive the display; without a fork-join pool
// the conversion runs on the calling thread.  The destructor stops conversions under
// way and waits for them.  GUI thread only.

#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/PoolJobs.h"
#include "tincture/ImagePtr.h"

#include <QString>
#include <QWidget>

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class QImage;

namespace hm {

class HMLabel;
class HMProgressTimer;
class Image;
class PixelPool;

namespace util::fj {
class ForkJoinPool;
}

// Rows [y0, y1) (relative to the image's top) of an RGB8 or RGB16 image converted into
// the same rows of a BGRA picture of the image's width (`bgra` its first row, `stride`
// bytes from row to row) through applyIccTransform; other colour modes leave the
// picture as it is, and so does an image without samples.  Any thread; disjoint row runs of one picture may be converted at
// once.
void convertRows(cmsHTRANSFORM transform, const Image& image, std::uint8_t* bgra, std::ptrdiff_t stride, int y0,
                 int y1);

class ImageDisplay : public QWidget {
    Q_OBJECT
public:
    ImageDisplay(cmsHTRANSFORM transform, PixelPool& pool, util::fj::ForkJoinPool* workers = nullptr,
                 QWidget* parent = nullptr);
    ~ImageDisplay() override;

    // Converts the image and gives it to the label as its unprocessed (true) or processed
    // picture, then repaints the label.  A null image is the HM_ASSERT error "inputImage";
    // an image in another colour mode, or without samples, shows as an opaque black
    // picture of its size; an empty one, or one the pixel pool has no memory for, leaves
    // the label as it was.
    void copyImageToLabel(const ImagePtr& image, bool asUnprocessed);
    // A conversion runs or waits: a picture asked for may not be in the label yet.
    bool converting() const noexcept { return conversions_ > 0; }
    // The orientation (1 .. 8, Orientation.h) of the pictures converted from now on.
    void setOrientation(int orientation) { orientation_ = orientation; }

    cmsHTRANSFORM const transform;
    PixelPool& pool;
    QWidget* container;
    HMImageLabel* label;
    HMProgressTimer* progressTimer;
    QString captionText;
    HMLabel* caption;

signals:
    // After a converted picture was given to the label.
    void pictureSet(bool asUnprocessed);
    void showProgress();
    void applyThisThumbnail();
    void cancelThisPreview();

public slots:
    void timerFinished() {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An image shown by parts, and the part of it asked for last (null: none yet).
    struct Large {
        ImagePtr image;
        QRect area;
    };

    void convertSeenPart(bool asUnprocessed);
    // The part of a picture of size `whole` that the label shows now, in its pixels.
    QRect seenArea(const QSize& whole) const;
    // `image` (the whole picture, or the part of it that `part` says) into the label.
    void startConversion(const ImagePtr& image, const HMImageLabel::Part& part, bool asUnprocessed, int tries);

    int orientation_ = 1;
    std::uint64_t requested_[2] = {0, 0};  // the newest conversion of each kind
    int conversions_ = 0;                  // started and not yet ended
    std::shared_ptr<QImage> spare_[2];     // the last picture let go of, to convert into
    Large large_[2];
    bool seenCheckQueued_ = false;
    PoolJobs jobs_;
};

} // namespace hm

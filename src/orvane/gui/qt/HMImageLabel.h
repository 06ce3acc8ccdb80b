#pragma once
// The picture label of a preview pane.  It holds an unprocessed and a processed picture;
// it shows the processed one scaled into its frame, or in split mode the left half of
// the unprocessed one beside the right half of the processed one with a black line
// between, one screen pixel per picture pixel when the picture fits the frame exactly.
// It reports the pointer over it, less the frame: over the left half of a split view as
// origImageHoverAt, elsewhere as previewImageHoverAt, with the picture's rectangle.
// A held picture may be only a part of the picture it stands for (a full-size preview,
// converted only where it is seen): it is painted where that part of the whole picture
// goes, and the label paints nothing where no part is held.
//
// GUI thread only.

#include <QImage>
#include <QLabel>
#include <QRect>

#include <memory>

namespace hm {

class HMImageLabel : public QLabel {
    Q_OBJECT
public:
    using Picture = std::shared_ptr<const QImage>;
    // Where a held picture sits in the picture it stands for: `area` of a picture of
    // size `whole`.  The default (an empty whole) is the whole picture itself.
    struct Part {
        QRect area;
        QSize whole;
        bool isWhole() const { return area == QRect(QPoint(0, 0), whole); }
    };

    explicit HMImageLabel(QWidget* parent = nullptr);

    // Stores the flag and repaints, only when it changes.
    void setSplit(bool split);
    bool isSplit() const { return split_; }
    // Replace the held picture; the caller repaints.
    void setUnprocessedImage(Picture picture, Part part = {});
    void setProcessedImage(Picture picture, Part part = {});
    const Picture& unprocessedImage() const { return unprocessed_; }
    const Picture& processedImage() const { return processed_; }
    // Where the held picture sits; the whole picture when it was given without a part.
    const Part& unprocessedPart() const { return unprocessedPart_; }
    const Part& processedPart() const { return processedPart_; }
    // The rectangle of the last split paint; null before the first.
    QRect paintedRect() const { return paintedRect_; }

signals:
    void previewImageHoverAt(QPoint position, QRect pictureRect);
    void origImageHoverAt(QPoint position, QRect pictureRect);
    void previewImageHoverEnter();
    void previewImageHoverLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintSplit(QPainter& painter, const QRect& area);
    static Part placed(const Picture& picture, Part part);

    bool split_ = false;
    Picture unprocessed_;
    Picture processed_;
    Part unprocessedPart_;
    Part processedPart_;
    QRect paintedRect_;
};

} // namespace hm

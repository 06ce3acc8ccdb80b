/*
 * Paints a preview pane's picture, or a before-and-after split, and turns pointer movement into
 * hover signals. The setters store a picture together with its place in the whole one, and
 * paintEvent uses both to choose between a plain scaled draw, drawPart and paintSplit. paintSplit
 * records the rectangle it divided, and mouseMoveEvent reads it back so that hover reports change
 * sides where the dividing line was drawn.
 */
#include "orvane/gui/qt/HMImageLabel.h"

#include "util/log/Severities.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace hm {

namespace {

// The held picture, which is `part` of a whole picture shown scaled into `inner`.
void drawPart(QPainter& painter, const QRect& inner, const QImage& picture, const HMImageLabel::Part& part)
{
    // At equal sizes the part is copied pixel for pixel at its offset, with no scaling.
    if (inner.size() == part.whole) {
        painter.drawImage(inner.topLeft() + part.area.topLeft(), picture);
        return;
    }
    // These factors map whole-picture coordinates to label ones. With a whole of 2000 by 1000 in
    // an inner of 1000 by 500 both are 0.5, so an area at (400, 200) of 600 by 400 lands 200 right
    // and 100 down, 300 by 200 in size.
    const double sx = double(inner.width()) / part.whole.width();
    const double sy = double(inner.height()) / part.whole.height();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(inner.left() + part.area.left() * sx, inner.top() + part.area.top() * sy,
                             part.area.width() * sx, part.area.height() * sy),
                      picture);
}

} // namespace

HMImageLabel::HMImageLabel(QWidget* parent) : QLabel(parent)
{
    // Without tracking, Qt sends move events only while a mouse button is held, and plain hovering
    // would report nothing.
    setMouseTracking(true);
}

void HMImageLabel::setSplit(bool split)
{
    if (split == split_)
        return;
    split_ = split;
    update();
}

HMImageLabel::Part HMImageLabel::placed(const Picture& picture, Part part)
{
    if (part.whole.isEmpty() && picture)
        return {picture->rect(), picture->size()};
    return part;
}

void HMImageLabel::setUnprocessedImage(Picture picture, Part part)
{
    // The part is worked out first, because the move below empties the picture that placed reads
    // its size from.
    unprocessedPart_ = placed(picture, part);
    unprocessed_ = std::move(picture);
}

void HMImageLabel::setProcessedImage(Picture picture, Part part)
{
    processedPart_ = placed(picture, part);
    processed_ = std::move(picture);
}

void HMImageLabel::paintEvent(QPaintEvent* event)
{
    HM_LOG(GUI_DEBUG, "HMImageLabel::paintEvent ", split_);
    QPainter painter(this);
    drawFrame(&painter);
    // A split needs both pictures; until both are held only the frame is drawn.
    if (!processed_ || (split_ && !unprocessed_))
        return;
    const int f = frameWidth();
    const QRect inner = rect().adjusted(f, f, -f, -f);
    if (split_) {
        paintSplit(painter, event->rect());
    } else if (processedPart_.isWhole()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is stretched to fill inner in both directions, so its proportions hold only
        // if inner has the same shape.
        painter.drawImage(inner, *processed_);
    } else {
        drawPart(painter, inner, *processed_, processedPart_);
    }
    HM_LOG(GUI_DEBUG, "HMImageLabel::paintEvent done");
}

void HMImageLabel::paintSplit(QPainter& painter, const QRect& area)
{
    paintedRect_ = area;
    const int f = frameWidth();
    const int L = area.left(), T = area.top(), R = area.right(), B = area.bottom();
    // The split falls in the middle of the painted area, not of the label. For x from 0 to 399,
    // half and mid are both 200: the left side is 0 to 199, the right 200 to 399.
    const int half = (R - L + 1) / 2;
    const int mid = L + half;
    const QImage& before = *unprocessed_;
    const QImage& after = *processed_;
    const int W = processedPart_.whole.width(), H = processedPart_.whole.height();
    const QRect inner = rect().adjusted(f, f, -f, -f);
    const bool oneToOne = inner.size() == QSize(W, H);
    const bool whole = unprocessedPart_.isWhole() && processedPart_.isWhole();

    if (oneToOne) {
        // One screen pixel per picture pixel: each half takes the pixels under it.
        const int dx = std::max(0, f - L), dy = std::max(0, f - T);
        // dx and dy move the start inside the frame only where the area begins on it: with f = 1,
        // an area from x = 0 starts at 1, and one from x = 10 stays at 10.
        const QRect left(QPoint(L + dx, T + dy), QPoint(mid - 1, B + dy));
        const QRect right(QPoint(mid, T + dy), QPoint(L + 2 * half - 1, B + dy));
        if (whole) {
            // Moving a label rectangle back by the frame width gives the picture pixels under it:
            // with f = 1, label column 1 shows picture column 0.
            painter.drawImage(left, before, left.translated(-f, -f));
            painter.drawImage(right, after, right.translated(-f, -f));
        } else {
            painter.save();
            // drawPart places the part by the whole picture and knows nothing of the halves, so
            // the clip is what keeps each picture on its side.
            painter.setClipRect(left);
            drawPart(painter, inner, before, unprocessedPart_);
            painter.setClipRect(right);
            drawPart(painter, inner, after, processedPart_);
            painter.restore();
        }
    } else if (whole) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int w = before.width() / 2;
        painter.drawImage(QRect(QPoint(L + f, T + f), QPoint(mid - 1, B - f)), before,
                          QRect(0, 0, w, before.height()));
        const int w2 = W / 2;
        painter.drawImage(QRect(QPoint(mid, T + f), QPoint(L + 2 * half - 1 - f, B - f)), after, QRect(w2, 0, w2, H));
    } else {
        // Parts are shown only for a while (a zoom change under way): each half of the
        // label shows its picture where the whole picture would be.
        painter.save();
        painter.setClipRect(QRect(QPoint(L + f, T + f), QPoint(mid - 1, B - f)));
        drawPart(painter, inner, before, unprocessedPart_);
        painter.setClipRect(QRect(QPoint(mid, T + f), QPoint(L + 2 * half - 1 - f, B - f)));
        drawPart(painter, inner, after, processedPart_);
        // Restoring drops the clip, so the dividing line below is not cut by the right half's
        // rectangle.
        painter.restore();
    }
    // The line divides the picture only: the frame around it stays whole.
    const int top = std::max(T, inner.top()), bottom = std::min(B, inner.bottom());
    if (top <= bottom) {
        painter.setPen(Qt::black);
        painter.drawLine(QPoint(mid, top), QPoint(mid, bottom));
    }
}

void HMImageLabel::mouseMoveEvent(QMouseEvent* event)
{
    // Taking f off both sides of the test compares the pointer with the middle of the last split
    // area. For an area 400 wide from 0 and f = 2, pointer x = 199 gives 197 < 198, the original
    // side; x = 200 gives the preview side.
    const int f = frameWidth();
    const QPoint p = event->position().toPoint();
    const QPoint at(p.x() - f, p.y() - f);
    const int line = lineWidth();
    const QRect picture = rect().adjusted(line, line, -line, -line);
    if (split_ && at.x() < paintedRect_.left() + paintedRect_.width() / 2 - f)
        emit origImageHoverAt(at, picture);
    else
        emit previewImageHoverAt(at, picture);
    QLabel::mouseMoveEvent(event);
}

void HMImageLabel::enterEvent(QEnterEvent* event)
{
    emit previewImageHoverEnter();
    QLabel::enterEvent(event);
}

void HMImageLabel::leaveEvent(QEvent* event)
{
    emit previewImageHoverLeave();
    QLabel::leaveEvent(event);
}

} // namespace hm

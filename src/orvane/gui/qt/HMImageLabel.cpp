#include "orvane/gui/qt/HMImageLabel.h"

#include "util/log/Severities.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace hm {

HMImageLabel::HMImageLabel(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
}

void HMImageLabel::setSplit(bool split)
{
    if (split == split_)
        return;
    split_ = split;
    update();
}

void HMImageLabel::paintEvent(QPaintEvent* event)
{
    HM_LOG(GUI_DEBUG, "HMImageLabel::paintEvent ", split_);
    QPainter painter(this);
    drawFrame(&painter);
    if (!processed_ || (split_ && !unprocessed_))
        return;
    const int f = frameWidth();
    if (split_) {
        paintSplit(painter, event->rect());
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect().adjusted(f, f, -f, -f), *processed_);
    }
    HM_LOG(GUI_DEBUG, "HMImageLabel::paintEvent done");
}

void HMImageLabel::paintSplit(QPainter& painter, const QRect& area)
{
    paintedRect_ = area;
    const int f = frameWidth();
    const int L = area.left(), T = area.top(), R = area.right(), B = area.bottom();
    const int half = (R - L + 1) / 2;
    const int mid = L + half;
    const QImage& before = *unprocessed_;
    const QImage& after = *processed_;
    const int W = after.width(), H = after.height();

    if (rect().adjusted(f, f, -f, -f).size() == QSize(W, H)) {
        // One screen pixel per picture pixel: each half takes the pixels under it.
        const int dx = std::max(0, f - L), dy = std::max(0, f - T);
        const QRect left(QPoint(L + dx, T + dy), QPoint(mid - 1, B + dy));
        const QRect right(QPoint(mid, T + dy), QPoint(L + 2 * half - 1, B + dy));
        painter.drawImage(left, before, left.translated(-f, -f));
        painter.drawImage(right, after, right.translated(-f, -f));
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int w = before.width() / 2;
        painter.drawImage(QRect(QPoint(L + f, T + f), QPoint(mid - 1, B - f)), before,
                          QRect(0, 0, w, before.height()));
        const int w2 = W / 2;
        painter.drawImage(QRect(QPoint(mid, T + f), QPoint(L + 2 * half - 1 - f, B - f)), after, QRect(w2, 0, w2, H));
    }
    painter.setPen(Qt::black);
    painter.drawLine(QPoint(mid, T), QPoint(mid, B + 1));
}

void HMImageLabel::mouseMoveEvent(QMouseEvent* event)
{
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

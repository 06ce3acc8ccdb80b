/*
 * Replaces the stock slider painting with one primitive drawn by the widget's style, while value,
 * range and mouse handling stay those of QSlider.
 */
#include "orvane/gui/qt/HMThumbnailSlider.h"

#include "orvane/gui/qt/OrvaneStyle.h"

#include <QPaintEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace hm {

HMThumbnailSlider::HMThumbnailSlider(QWidget* parent) : QSlider(parent) {}

void HMThumbnailSlider::paintEvent(QPaintEvent* event)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = event->rect();
    painter.drawPrimitive(OrvaneStyle::PE_ThumbnailSlider, option);
}

} // namespace hm

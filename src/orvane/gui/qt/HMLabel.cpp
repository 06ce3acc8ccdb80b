/*
 * Hands the label's painting to the application style; the option carries no kind, but
 * QStylePainter also passes the style the widget itself.
 */
#include "orvane/gui/qt/HMLabel.h"

#include "orvane/gui/qt/OrvaneStyle.h"

#include <QPaintEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace hm {

HMLabel::HMLabel(QWidget* parent) : QLabel(parent) {}

void HMLabel::paintEvent(QPaintEvent* event)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = event->rect();
    painter.drawPrimitive(OrvaneStyle::PE_Label, option);
}

} // namespace hm

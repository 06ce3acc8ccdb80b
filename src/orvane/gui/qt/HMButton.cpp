/*
 * Leaves the whole painting of a button to the application style and makes its full rectangle
 * clickable.
 */
#include "orvane/gui/qt/HMButton.h"

#include "orvane/gui/qt/OrvaneStyle.h"

#include <QPaintEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace hm {

HMButton::HMButton(QWidget* parent) : QPushButton(parent) {}

HMButton::HMButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void HMButton::paintEvent(QPaintEvent* event)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    // Brings general widget state such as enabled and mouse-over, but not the text or the down and
    // checked flags.
    option.initFrom(this);
    option.rect = event->rect();
    painter.drawPrimitive(OrvaneStyle::PE_Button, option);
}

bool HMButton::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

} // namespace hm

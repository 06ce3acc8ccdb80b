/*
 * Sizes a strip button from its text and orientation and leaves its drawing to the application
 * style.
 */
#include "orvane/gui/qt/HMModuleButton.h"

#include "orvane/gui/qt/OrvaneStyle.h"

#include <QPaintEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace hm {

HMModuleButton::HMModuleButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QSize HMModuleButton::sizeHint() const
{
    // Only a null text falls back to the push button's hint; an empty but non-null one gives 24 by
    // 18.
    if (text().isNull())
        return QPushButton::sizeHint();
    const int w = fontMetrics().horizontalAdvance(text());
    switch (orientation) {
    case Horizontal:
        return QSize(w + 24, 18);
    case Vertical:
        return QSize(18, w + 24);
    default:
        return QPushButton::sizeHint();
    }
}

void HMModuleButton::paintEvent(QPaintEvent* event)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = event->rect();
    painter.drawPrimitive(OrvaneStyle::PE_ModuleButton, option);
}

bool HMModuleButton::hitButton(const QPoint& pos) const
{
    // The whole rectangle takes the click, whatever shape the style draws.
    return rect().contains(pos);
}

} // namespace hm

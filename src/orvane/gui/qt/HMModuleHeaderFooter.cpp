/*
 * Stores the strip's two texts with their alignments and asks the application style to paint it.
 */
#include "orvane/gui/qt/HMModuleHeaderFooter.h"

#include "orvane/gui/qt/OrvaneStyle.h"

#include <QPaintEvent>
#include <QStyleOption>
#include <QStylePainter>

namespace hm {

HMModuleHeaderFooter::HMModuleHeaderFooter(QWidget* parent) : QWidget(parent) {}

void HMModuleHeaderFooter::setText(const QString& text, int alignment)
{
    mainText_ = text;
    mainAlignment_ = alignment;
}

void HMModuleHeaderFooter::setSecondaryText(const QString& text, int alignment)
{
    secondaryText_ = text;
    secondaryAlignment_ = alignment;
}

void HMModuleHeaderFooter::paintEvent(QPaintEvent* event)
{
    // The option holds only general widget state and the rectangle, not the texts; QStylePainter
    // passes the widget along, and its getters expose them.
    QStylePainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.rect = event->rect();
    painter.drawPrimitive(OrvaneStyle::PE_ModuleStrip, option);
}

} // namespace hm

/*
 * Provides a search field whose clear button follows the text: each textChanged shows or hides it,
 * and a click runs clearAndEmit.
 */
#include "orvane/gui/qt/HMSearchBox.h"

#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/OrvaneStyle.h"

#include <QApplication>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace hm {

HMSearchBox::HMSearchBox(QWidget* parent) : QLineEdit(parent), clearButton(new HMButton(this))
{
    clearButton->styleNumber = HMButton::SearchClear;
    clearButton->resize(7, 7);
    clearButton->setCursor(Qt::ArrowCursor);
    clearButton->hide();
    setCursor(Qt::IBeamCursor);
    setTextMargins(7, 0, 0, 0);
    QFont f = QApplication::font();
    f.setPointSize(9);
    setFont(f);
    connect(this, &QLineEdit::textChanged, this, &HMSearchBox::maybeShowClearButton);
    connect(clearButton, &QPushButton::clicked, this, &HMSearchBox::clearAndEmit);
}

void HMSearchBox::maybeShowClearButton(const QString& text)
{
    clearButton->setVisible(!text.isEmpty());
}

void HMSearchBox::clearAndEmit()
{
    // clear() emits textChanged, which hides the button, but not textEdited, which QLineEdit keeps
    // for the user's edits.
    clear();
    emit textEdited(QString());
}

void HMSearchBox::paintEvent(QPaintEvent* event)
{
    // The base class's painting is not called; the style primitive draws the field.
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = event->rect();
    painter.drawPrimitive(OrvaneStyle::PE_SearchBox, option);
}

void HMSearchBox::resizeEvent(QResizeEvent* event)
{
    const QSize size = event->size();
    // In a box of 200 by 20 the button lands at (130, 7).
    clearButton->move(size.width() - 70, (size.height() - 6) / 2);
    clearButton->raise();
}

} // namespace hm

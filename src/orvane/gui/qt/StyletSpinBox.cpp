/*
 * A number field that trims its text and keeps keys from its parents.
 */
#include "orvane/gui/qt/StyletSpinBox.h"

#include <QKeyEvent>
#include <QLocale>

namespace hm {

StyletSpinBox::StyletSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    // The point the value labels and the recipe files use.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(c);
}

QString StyletSpinBox::textFromValue(double value) const
{
    QString text = locale().toString(value, 'f', decimals());
    // Zeros are cut only behind a point: 2.50 becomes 2.5 and 3.00 becomes 3, but 100 without
    // decimals stays 100.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

void StyletSpinBox::keyPressEvent(QKeyEvent* event)
{
    QDoubleSpinBox::keyPressEvent(event);
    // Accepted after the base class ran, since the base may have ignored the event, which would
    // pass it to the parent.
    event->accept();
    if (event->key() == Qt::Key_Return)
        emit enterPressed();
}

void StyletSpinBox::keyReleaseEvent(QKeyEvent* event)
{
    QDoubleSpinBox::keyReleaseEvent(event);
    event->accept();
}

void StyletSpinBox::focusOutEvent(QFocusEvent* event)
{
    QDoubleSpinBox::focusOutEvent(event);
    emit focusedOut();
}

} // namespace hm

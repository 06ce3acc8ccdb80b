#include "orvane/gui/qt/StyletSpinBox.h"

#include <QKeyEvent>

namespace hm {

void StyletSpinBox::keyPressEvent(QKeyEvent* event)
{
    QSpinBox::keyPressEvent(event);
    event->accept();
    if (event->key() == Qt::Key_Return)
        emit enterPressed();
}

void StyletSpinBox::keyReleaseEvent(QKeyEvent* event)
{
    QSpinBox::keyReleaseEvent(event);
    event->accept();
}

void StyletSpinBox::focusOutEvent(QFocusEvent* event)
{
    QSpinBox::focusOutEvent(event);
    emit focusedOut();
}

} // namespace hm

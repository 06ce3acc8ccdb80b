/*
 * Extends the stock handle by a press signal and a cursor that is set again whenever the enabled
 * state changes.
 */
#include "orvane/gui/qt/OrvaneSplitterHandle.h"

#include <QEvent>

namespace hm {

OrvaneSplitterHandle::OrvaneSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent)
{
}

void OrvaneSplitterHandle::mousePressEvent(QMouseEvent* event)
{
    // The base class handles the press first, so slots of handlePressed run after it.
    QSplitterHandle::mousePressEvent(event);
    emit handlePressed();
}

void OrvaneSplitterHandle::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            setCursor(Qt::ArrowCursor);
        else
            setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    }
    QSplitterHandle::changeEvent(event);
}

} // namespace hm

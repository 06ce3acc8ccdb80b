/*
 * Tells a click from a drag by whether a move came between press and release, and reports a drag
 * as the x differences between successive moves.
 */
#include "orvane/gui/qt/StyletDraggingLabel.h"

#include <QMouseEvent>

namespace hm {

StyletDraggingLabel::StyletDraggingLabel(QWidget* parent) : QLabel(parent) {}

StyletDraggingLabel::~StyletDraggingLabel()
{
    delete stopper;
}

void StyletDraggingLabel::mousePressEvent(QMouseEvent* event)
{
    dragging = false;
    event->accept();
}

void StyletDraggingLabel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (!dragging) {
        dragging = true;
        emit hideCursor();
        // The first move only sets the reference point, so it reports 0; the press position is not
        // used.
        lastPos = pos;
        delete stopper;
        stopper = new MouseStoppingObject;
    }
    emit valueChanged(pos.x() - lastPos.x());
    lastPos = pos;
    event->accept();
}

void StyletDraggingLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (dragging) {
        dragging = false;
        emit finishedDragging();
        emit restoreCursor();
        delete stopper;
        stopper = nullptr;
    } else {
        emit editLabel();
    }
}

} // namespace hm

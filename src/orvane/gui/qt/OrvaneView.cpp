/*
 * Walks a two-level model as one run of rows and turns keys into cursor moves. Single steps that
 * ignore hiding feed the loops that skip hidden rows, and the focus methods use those loops to
 * find a landing row for changeCurrentFocus, which subclasses implement. Key events may pass
 * through the subclass's moveCursor and end up ignored, so that parent widgets see them too.
 */
#include "orvane/gui/qt/OrvaneView.h"

#include <QKeyEvent>

namespace hm {

OrvaneView::OrvaneView(QWidget* parent) : QAbstractItemView(parent) {}

QModelIndex OrvaneView::stepForward(const QModelIndex& index) const
{
    const QAbstractItemModel* m = index.model();
    // An invalid index has no model and comes back unchanged, which callers read as the end.
    if (!m)
        return index;
    const QModelIndex parent = index.parent();
    if (index.row() + 1 < m->rowCount(parent))
        return m->index(index.row() + 1, 0, parent);
    // Top rows step only to top rows, never down into knobs, so the last one is the end.
    if (!parent.isValid())
        return index;
    // The first knob of the next stylet that has knobs.
    for (int top = parent.row() + 1; top < m->rowCount(); ++top) {
        const QModelIndex stylet = m->index(top, 0);
        if (m->rowCount(stylet) > 0)
            return m->index(0, 0, stylet);
    }
    return index;
}

QModelIndex OrvaneView::stepBack(const QModelIndex& index) const
{
    const QAbstractItemModel* m = index.model();
    if (!m)
        return index;
    const QModelIndex parent = index.parent();
    if (index.row() > 0)
        return m->index(index.row() - 1, 0, parent);
    if (!parent.isValid())
        return index;
    // Stylets without knobs are passed over; one with 3 knobs is entered at row 2, its last.
    for (int top = parent.row() - 1; top >= 0; --top) {
        const QModelIndex stylet = m->index(top, 0);
        if (const int knobs = m->rowCount(stylet); knobs > 0)
            return m->index(knobs - 1, 0, stylet);
    }
    return index;
}

// Iterative rather than recursive: a long run of hidden rows must not grow the stack.
QModelIndex OrvaneView::nextIndex(const QModelIndex& index) const
{
    QModelIndex at = index;
    for (;;) {
        const QModelIndex next = stepForward(at);
        // A step that returns its own argument marks the end; without this test a hidden last row
        // would loop for ever.
        if (next == at || !isIndexHidden(next))
            return next;
        at = next;
    }
}

QModelIndex OrvaneView::previousIndex(const QModelIndex& index) const
{
    QModelIndex at = index;
    for (;;) {
        const QModelIndex previous = stepBack(at);
        if (previous == at || !isIndexHidden(previous))
            return previous;
        at = previous;
    }
}

void OrvaneView::focusFirstRow()
{
    setFocus(Qt::OtherFocusReason);
    if (!model() || model()->rowCount() == 0)
        return;
    QModelIndex at = model()->index(0, 0);
    // Row 0 is a top row, so the search runs over top rows, not knobs.
    if (isIndexHidden(at))
        at = nextIndex(at);
    changeCurrentFocus(at);
}

void OrvaneView::focusLastRow()
{
    setFocus(Qt::OtherFocusReason);
    if (!model() || model()->rowCount() == 0)
        return;
    const QModelIndex last = model()->index(model()->rowCount() - 1, 0);
    const int knobs = model()->rowCount(last);
    QModelIndex at = knobs > 0 ? model()->index(knobs - 1, 0, last) : last;
    if (isIndexHidden(at))
        at = previousIndex(at);
    changeCurrentFocus(at);
}

void OrvaneView::clearCurrentRow()
{
    changeCurrentFocus(QModelIndex());
    layoutItemWidgets();
}

void OrvaneView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Control with plus or minus zooms the preview (the window's keys): no knob step.
    const bool zoom =
        (key == Qt::Key_Plus || key == Qt::Key_Minus) && event->modifiers().testFlag(Qt::ControlModifier);
    // The index moveCursor returns is dropped, since the knob step happens inside the call.
    if (!zoom && (key == Qt::Key_Plus || key == Qt::Key_BracketRight))
        moveCursor(MoveRight, event->modifiers());
    else if (!zoom && (key == Qt::Key_Minus || key == Qt::Key_BracketLeft))
        moveCursor(MoveLeft, event->modifiers());
    QAbstractItemView::keyPressEvent(event);
    // Comes after the base class, which may have accepted the event and so kept it from the
    // parent.
    event->ignore();
}

void OrvaneView::keyReleaseEvent(QKeyEvent* event)
{
    QAbstractItemView::keyReleaseEvent(event);
    event->ignore();
}

void OrvaneView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags)
{
    // Rectangle and flags are unused: the selection model stays as it is and only a repaint is
    // requested.
    viewport()->update();
}

} // namespace hm

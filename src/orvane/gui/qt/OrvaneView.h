#pragma once
// Base of the recipe editor's views: a two-level item view (top rows are stylets, their
// children the knobs) that lays row widgets over its viewport instead of painting
// items, and whose keyboard cursor moves on into the linked view above or below.
//
// Keys: Up and Down move the cursor over the visible knob rows, Left and Right (also
// "-"/"[" and "+"/"]") step the current knob by 10, or by 1 with Control; "-" and "+"
// with Control are the window's zoom keys and step nothing.  Every key event is passed
// on to the parent widgets afterwards.  GUI thread only.

#include <QAbstractItemView>
#include <QPointer>

namespace hm {

class OrvaneView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit OrvaneView(QWidget* parent = nullptr);

    // The views the cursor enters when it leaves this one at the top or the bottom.
    QPointer<OrvaneView> viewAbove;
    QPointer<OrvaneView> viewBelow;

    // Binds the pooled row widgets to the visible rows and places them.
    virtual void layoutItemWidgets() = 0;

    // The next (previous) knob row after index that is not hidden, crossing into the
    // next (previous) stylet; index itself at the end (start) of the model.  A row
    // returned hidden means every row after (before) index is hidden.
    QModelIndex nextIndex(const QModelIndex& index) const;
    QModelIndex previousIndex(const QModelIndex& index) const;
    // Take the keyboard focus and put the cursor on the first (last) visible row.
    void focusFirstRow();
    void focusLastRow();
    void clearCurrentRow();
    // moveCursor for a neighbouring view that holds the cursor.
    QModelIndex stepCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
    {
        return moveCursor(action, modifiers);
    }

signals:
    // The image-relevant state of the recipe changed (values, shown flags, order).
    void knobsChanged();

public slots:
    // Moves the keyboard cursor to index (a top row: its first knob); an invalid or
    // hidden index clears it.
    virtual void changeCurrentFocus(QModelIndex index) = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

    // The step of one row towards the end (start) of the model, hidden or not.
    QModelIndex stepForward(const QModelIndex& index) const;
    QModelIndex stepBack(const QModelIndex& index) const;
};

} // namespace hm

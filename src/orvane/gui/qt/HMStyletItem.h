#pragma once
// The header row of a stylet in the recipe editor: visibility box, bold name and trash
// can.  A drag on the name label starts the drag that reorders stylets.  Drags over the
// row itself fall through to the view's viewport.  GUI thread only.

#include "orvane/gui/qt/HMItemWidget.h"

#include <QPoint>

class QLabel;

namespace hm {

class HMButton;
class HMStyletItemSignalManager;

class HMStyletItem : public HMItemWidget {
    Q_OBJECT
public:
    explicit HMStyletItem(QWidget* parent = nullptr);

    // Fatal assertions: a parent widget, a view and an index with a model.
    void bind(QModelIndex index, QAbstractItemView* view) override;
    void connectTo(HMStyletItemSignalManager* manager);

    HMButton* visibility;  // checked: the stylet is hidden
    QLabel* nameLabel;
    HMButton* trash;
    HMStyletItemSignalManager* signalManager = nullptr;
    QPoint pressPos;

    static constexpr int RowHeight = 20;
    // Manhattan distance a press must travel before it starts a drag.
    static constexpr int DragDistance = 40;

signals:
    void visibilityClicked(bool shown, QModelIndex index);
    void trashClicked(bool checked, QModelIndex index);
    void newDragStarted(int row);
    void focusThisElement(QModelIndex index);
    void mouseEntered(QModelIndex index);
    void mouseLeft(QModelIndex index);

public slots:
    // The box's flag means hidden; the signal's means shown.
    void visibilityClicked(bool checked);
    void trashClicked(bool checked);
    void showTrash();
    void hideTrash();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace hm

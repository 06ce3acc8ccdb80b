#pragma once
// Carries the signals of every pooled header row of one view (HMStyletItem::connectTo).
// GUI thread only.

#include <QModelIndex>
#include <QObject>

namespace hm {

class HMStyletItemSignalManager : public QObject {
    Q_OBJECT
public:
    explicit HMStyletItemSignalManager(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void visibilityClicked(bool shown, QModelIndex index);
    void trashClicked(bool checked, QModelIndex index);
    void newDragStarted(int row);
    void focusThisElement(QModelIndex index);
    void mouseEntered(QModelIndex index);
    void mouseLeft(QModelIndex index);
};

} // namespace hm

#pragma once
// Carries the signals of every pooled knob row of one view, so that the view connects
// once and each new row connects to the manager (HMParamItem::connectTo).  GUI thread
// only.

#include <QModelIndex>
#include <QObject>

namespace hm {

class HMParamItemSignalManager : public QObject {
    Q_OBJECT
public:
    explicit HMParamItemSignalManager(QObject* parent = nullptr);
    ~HMParamItemSignalManager() override;

signals:
    void expanderClicked(bool checked, QModelIndex index);
    void sliderChanged(int value, QModelIndex index);
    void offsetSlider(int delta, QModelIndex index);
    void editIndex(QModelIndex index);
    void hideCursor();
    void restoreCursor();
    void focusThisElement(QModelIndex index);
    void mouseEntered(QModelIndex index);
    void mouseLeft(QModelIndex index);
};

} // namespace hm

#pragma once
// The row of one knob in the recipe editor: expander, name, slider and value label.
// The row swallows drags over itself, so a reordering drag follows the header rows.
//
// bind() never writes a value: the slider's signals are blocked while it takes the
// knob's range and value, so only the hand moves a knob.  A row bound to another model
// than the view's (a hovered library item) draws its name in blue and reports no
// slider change.  GUI thread only.

#include "orvane/gui/qt/HMItemWidget.h"

class QLabel;
class QSlider;

namespace hm {

class HMButton;
class HMParamItemSignalManager;
class StyletDraggingLabel;

class HMParamItem : public HMItemWidget {
    Q_OBJECT
public:
    explicit HMParamItem(QWidget* parent = nullptr);
    ~HMParamItem() override;

    // Fatal assertions: a parent widget, an index with a model and a valid parent.
    void bind(QModelIndex index, QAbstractItemView* view) override;
    void connectTo(HMParamItemSignalManager* manager);

    QLabel* nameLabel;
    QSlider* slider;
    StyletDraggingLabel* valueLabel;
    HMButton* expander;
    HMParamItemSignalManager* signalManager = nullptr;
    bool otherModel = false;
    bool compact = false;  // no indent, no expander (the basics panel)

    static constexpr int RowHeight = 24;
    static constexpr int Indent = 40;
    // The value label's width; a longer text widens it.
    static constexpr int ValueLabelWidth = 45;

signals:
    void expanderClicked(bool checked, QModelIndex index);
    void sliderChanged(int value, QModelIndex index);
    void offsetSlider(int delta, QModelIndex index);
    void editIndex(QModelIndex index);
    void focusThisElement(QModelIndex index);
    void mouseEntered(QModelIndex index);
    void mouseLeft(QModelIndex index);

public slots:
    void expanderClicked(bool checked);
    void sliderChanged(int value);
    void offsetSlider(int delta);
    void editIndex();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void placeValueLabel();
};

} // namespace hm

#pragma once
// The value label of a knob row.  Dragging it sideways reports the horizontal movement
// of each mouse move; a click without movement asks for the number editor.  GUI thread
// only.

#include <QLabel>
#include <QPoint>

namespace hm {

// Held by the value label while a drag lasts.
class MouseStoppingObject : public QObject {
public:
    using QObject::QObject;
};

class StyletDraggingLabel : public QLabel {
    Q_OBJECT
public:
    explicit StyletDraggingLabel(QWidget* parent = nullptr);
    ~StyletDraggingLabel() override;

signals:
    // x movement in pixels since the last move; 0 on the first move of a drag.
    void valueChanged(int delta);
    void finishedDragging();
    // From the first move of a drag to its release.
    void hideCursor();
    void restoreCursor();
    // A press and release without a move.
    void editLabel();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint lastPos;
    bool dragging = false;
    MouseStoppingObject* stopper = nullptr;
};

} // namespace hm

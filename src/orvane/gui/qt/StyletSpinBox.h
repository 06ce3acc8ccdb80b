#pragma once
// The stylet view's in-place number editor.  It keeps every key it gets, so typed
// digits and arrows never reach the view or the main window.  GUI thread only.

#include <QSpinBox>

namespace hm {

class StyletSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit StyletSpinBox(QWidget* parent = nullptr) : QSpinBox(parent) {}

signals:
    void focusedOut();
    // After a press of Return.
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace hm

#pragma once
// The stylet view's in-place number editor.  It keeps every key it gets, so typed
// digits and arrows never reach the view or the main window.  Numbers are read and
// shown with a point whatever the locale, as the rows' value labels show them (no
// trailing zeros).  GUI thread only.

#include <QDoubleSpinBox>

namespace hm {

class StyletSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit StyletSpinBox(QWidget* parent = nullptr);

    QString textFromValue(double value) const override;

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

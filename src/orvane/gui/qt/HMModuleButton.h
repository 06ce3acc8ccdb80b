#pragma once
// The flat toggle buttons of the side-bar panels' strips, drawn wholly by the
// application style.  GUI thread only.

#include <QPushButton>

namespace hm {

class HMModuleButton : public QPushButton {
    Q_OBJECT
public:
    enum Orientation : int { Horizontal = 1, Vertical = 2 };

    explicit HMModuleButton(const QString& text, QWidget* parent = nullptr);

    // A grey line along the right edge; the caller repaints.
    void setRightBorder(bool on) { rightBorder_ = on; }
    bool rightBorder() const { return rightBorder_; }

    // Set by the owner right after construction.
    int orientation = Horizontal;  // Vertical draws the button turned by 90 degrees
    bool corner = false;           // no text, a centred collapse arrow
    bool topStrip = false;         // the top strip's pictures, else the bottom strip's

    // A null text: the push button's hint; else the text width + 24 by 18 (turned for
    // Vertical).
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool rightBorder_ = false;
};

} // namespace hm

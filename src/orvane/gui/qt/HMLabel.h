#pragma once
// A label drawn by the application style in the look its kind picks.  GUI thread only.

#include <QLabel>

namespace hm {

class HMLabel : public QLabel {
    Q_OBJECT
public:
    enum Kind : int { SmallIcon = 1, BigIcon = 2, Text = 3 };  // any other: nothing

    explicit HMLabel(QWidget* parent = nullptr);

    int kind = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hm

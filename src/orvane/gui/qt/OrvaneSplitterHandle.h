#pragma once
// A splitter handle that reports presses and whose cursor follows its enabled state.
// GUI thread only.

#include <QSplitterHandle>

namespace hm {

class OrvaneSplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    OrvaneSplitterHandle(Qt::Orientation orientation, QSplitter* parent);

signals:
    void handlePressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Disabled: the arrow cursor; enabled: the split cursor of the orientation.
    void changeEvent(QEvent* event) override;
};

} // namespace hm

#pragma once
// A splitter whose handles report presses and which can keep two chosen handles a
// fixed distance apart while either of them is dragged: the owner sets the three
// ints, then connects the tracked handles' handlePressed() to setHandleDown() and
// splitterMoved(int,int) to moveSplitterSlot(int,int).  GUI thread only.

#include <QSplitter>

namespace hm {

class OrvaneSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit OrvaneSplitter(QWidget* parent = nullptr);

    int firstHandle = 0;
    int secondHandle = 0;
    int handleDistance = 0;
    bool firstHandleDown = false;
    bool secondHandleDown = false;

public slots:
    // The pressed tracked handle becomes the leader; a press of any other leaves both flags.
    void setHandleDown();
    // Moves the follower so that the two tracked handles stay handleDistance apart.
    void moveSplitterSlot(int pos, int index);

protected:
    QSplitterHandle* createHandle() override;
};

} // namespace hm

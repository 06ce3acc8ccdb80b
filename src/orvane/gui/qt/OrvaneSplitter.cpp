/*
 * Couples two handles: a press picks the leader, and its moves then drag the other along.
 */
#include "orvane/gui/qt/OrvaneSplitter.h"

#include "orvane/gui/qt/OrvaneSplitterHandle.h"

namespace hm {

OrvaneSplitter::OrvaneSplitter(QWidget* parent) : QSplitter(parent) {}

QSplitterHandle* OrvaneSplitter::createHandle()
{
    return new OrvaneSplitterHandle(orientation(), this);
}

void OrvaneSplitter::setHandleDown()
{
    QObject* from = sender();
    if (from && from == handle(firstHandle)) {
        firstHandleDown = true;
        secondHandleDown = false;
    } else if (from && from == handle(secondHandle)) {
        firstHandleDown = false;
        secondHandleDown = true;
    }
}

void OrvaneSplitter::moveSplitterSlot(int pos, int index)
{
    // With handleDistance 100, dragging the first handle to 250 sends the second to 350.
    // moveSplitter emits splitterMoved again for the follower, whose flag is false, so the
    // exchange stops there.
    if (index == firstHandle && firstHandleDown)
        moveSplitter(pos + handleDistance, secondHandle);
    else if (index == secondHandle && secondHandleDown)
        moveSplitter(pos - handleDistance, firstHandle);
}

} // namespace hm

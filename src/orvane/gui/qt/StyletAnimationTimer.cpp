#include "orvane/gui/qt/StyletAnimationTimer.h"

#include <algorithm>

namespace hm {

StyletAnimationTimer::StyletAnimationTimer(QObject* parent) : QTimer(parent)
{
    connect(this, &QTimer::timeout, this, &StyletAnimationTimer::eventTriggered);
}

void StyletAnimationTimer::start()
{
    // A zero step count would divide by zero; one step jumps to the end.
    steps = std::max(steps, 1);
    setInterval(duration / steps);
    value = startValue;
    step = 0;
    QTimer::start();
}

void StyletAnimationTimer::eventTriggered()
{
    step += 1;
    value = startValue + (endValue - startValue) * step / steps;
    emit valueChanged(value);
    if (step >= steps) {
        stop();
        emit animationFinished();
    }
}

} // namespace hm

#pragma once
// A timer that steps a float from startValue to endValue in `steps` ticks spread over
// `duration` milliseconds.  The owner sets the four fields before start().  GUI thread
// only.

#include <QTimer>

namespace hm {

class StyletAnimationTimer : public QTimer {
    Q_OBJECT
public:
    explicit StyletAnimationTimer(QObject* parent = nullptr);

    int duration = 0;  // milliseconds
    int steps = 1;
    int step = 0;
    float startValue = 0;
    float endValue = 0;
    float value = 0;

signals:
    void valueChanged(float value);
    // After the last step's valueChanged.
    void animationFinished();

public slots:
    // Hides QTimer::start(): restarts the animation from startValue.
    void start();
    void eventTriggered();
};

} // namespace hm

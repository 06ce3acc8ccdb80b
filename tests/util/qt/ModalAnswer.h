#pragma once
// Answers the next modal window from the event loop, as a hand would: a short
// repeating timer waits for the application's active modal widget of type W, runs
// `act` on it once and stops.  A window that never appears stops the timer after
// five seconds; one left open is closed then, so a broken test fails instead of
// hanging.  The flag tells whether `act` ran.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace hm::test {

template <class W>
std::shared_ptr<bool> answerNextModal(std::function<void(W*)> act)
{
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, ran, clock] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget()); w && w->isVisible() && !*ran) {
            *ran = true;
            act(w);
        } else if (clock->elapsed() > 5000) {
            if (QWidget* open = QApplication::activeModalWidget())
                open->close();
        } else {
            return;
        }
        timer->stop();
        timer->deleteLater();
    });
    timer->start(10);
    return ran;
}

} // namespace hm::test

#include "hosttest/hmhost/DialogDriver.h"

#include "hosttest/hmhost/PanelSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <stdexcept>

namespace hm::hmhost {

namespace {

DialogPlan thePlan;

const char* const kAnswered = "hmhostAnswered";
const char* const kSeenAt = "hmhostSeenAt";

void pressEscape(QWidget* window)
{
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
}

void answer(const QElapsedTimer& clock)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("hm::SilentWindow") && thePlan.cancelRenderAfterMs >= 0) {
            if (!w->property(kSeenAt).isValid())
                w->setProperty(kSeenAt, clock.elapsed());
            if (!w->property(kAnswered).isValid() &&
                clock.elapsed() - w->property(kSeenAt).toLongLong() >= thePlan.cancelRenderAfterMs) {
                w->setProperty(kAnswered, true);
                QMetaObject::invokeMethod(w, "cancelInProgressClicked", Qt::QueuedConnection);
            }
            continue;
        }
        if (!w->isVisible() || w->property(kAnswered).isValid())
            continue;
        if (w->inherits("hm::HMAboutBox")) {
            w->setProperty(kAnswered, true);
            pressEscape(w);
        } else if (w->inherits("hm::MainWindow")) {
            switch (thePlan.editor) {
            case DialogPlan::Editor::None:
                break;
            case DialogPlan::Editor::Accept:
                w->setProperty(kAnswered, true);
                QMetaObject::invokeMethod(w, "okClicked", Qt::QueuedConnection);
                break;
            case DialogPlan::Editor::Cancel:
                w->setProperty(kAnswered, true);
                pressEscape(w);
                break;
            case DialogPlan::Editor::Throw:
                w->setProperty(kAnswered, true);
                throw std::runtime_error("hmhost: thrown from an event handler");
            }
        }
    }
}

void startDriver()
{
    QCoreApplication* app = QCoreApplication::instance();
    auto* timer = new QTimer(app);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [clock] { answer(*clock); });
    QObject::connect(timer, &QObject::destroyed, [clock] { delete clock; });
    // Started from the loop, once the application object is complete.
    QMetaObject::invokeMethod(timer, [timer] { timer->start(20); }, Qt::QueuedConnection);
}

} // namespace

DialogPlan::Editor editorAnswer(const std::string& text)
{
    if (text == "none")
        return DialogPlan::Editor::None;
    if (text == "accept")
        return DialogPlan::Editor::Accept;
    if (text == "cancel")
        return DialogPlan::Editor::Cancel;
    if (text == "throw")
        return DialogPlan::Editor::Throw;
    throw UsageError("--dialog takes none, accept, cancel or throw: " + text);
}

void installDialogDriver(const DialogPlan& plan)
{
    thePlan = plan;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qAddPreRoutine(startDriver);
}

} // namespace hm::hmhost

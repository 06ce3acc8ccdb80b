#include "hosttest/hmhost/DialogDriver.h"

#include "hosttest/hmhost/PanelSession.h"

#include <QApplication>
#include <QPointer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <iostream>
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

// The render window is found while it is being built (its first child arrives in its
// constructor), so that even a render of a few tiles can be cancelled at once.
class RenderWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && watched->inherits("hm::SilentWindow") &&
            !watched->property(kSeenAt).isValid()) {
            watched->setProperty(kSeenAt, true);
            const QPointer<QObject> window = watched;
            QTimer::singleShot(thePlan.cancelRenderAfterMs, this, [window] {
                if (window)
                    QMetaObject::invokeMethod(window, "cancelInProgressClicked", Qt::QueuedConnection);
            });
        }
        return false;
    }
};

// The product's own message box, known by name: hmhost links none of the product's
// widgets.  Its message is its first label with text.
QString productBoxText(QWidget* box)
{
    for (const QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            return label->text();
    return {};
}

// A message the user reads and closes ("No" for a question).
void closeMessageBox(QWidget* box, const QString& text)
{
    box->setProperty(kAnswered, true);
    std::cerr << "hmhost: message box \"" << text.toStdString() << "\"" << std::endl;
    QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
}

void answer()
{
    const QWidgetList shown = QApplication::topLevelWidgets();
    auto unanswered = [](const QWidget* w) { return w->isVisible() && !w->property(kAnswered).isValid(); };
    // The windows first, then the boxes over them: the answers run in the order given, so
    // an editor accepted while a box is open is accepted before the box goes.
    for (QWidget* w : shown) {
        if (!unanswered(w))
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
                // A key pressed while a box is open over the editor goes nowhere: the box
                // first.
                if (const QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != w)
                    break;
                w->setProperty(kAnswered, true);
                pressEscape(w);
                break;
            case DialogPlan::Editor::Throw:
                w->setProperty(kAnswered, true);
                // From a timer of its own: the window's error message then runs inside
                // that handler, and this timer stays free to answer it.
                QTimer::singleShot(0, w, [] { throw std::runtime_error("hmhost: thrown from an event handler"); });
                break;
            }
        }
    }
    for (QWidget* w : shown) {
        if (!unanswered(w))
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(w))
            closeMessageBox(box, box->text());
        else if (w->inherits("hm::util::HMMessageBox"))
            closeMessageBox(w, productBoxText(w));
    }
}

void startDriver()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (thePlan.cancelRenderAfterMs >= 0)
        app->installEventFilter(new RenderWatch(app));
    auto* timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, timer, [] { answer(); });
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

void setCancelRenderAfter(int ms) { thePlan.cancelRenderAfterMs = ms; }

void installDialogDriver(const DialogPlan& plan)
{
    thePlan = plan;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qAddPreRoutine(startDriver);
}

} // namespace hm::hmhost

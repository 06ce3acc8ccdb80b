#include "hosttest/hmhost/DialogDriver.h"

#include "hosttest/hmhost/PanelSession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace hm::hmhost {

namespace {

DialogPlan thePlan;

const char* const kAnswered = "hmhostAnswered";
const char* const kSeenAt = "hmhostSeenAt";
const char* const kAboutStep = "hmhostAboutStep";
const char* const kCheckWatched = "hmhostCheckWatched";
const char* const kCheckPending = "hmhostCheckPending";
const char* const kKnobStep = "hmhostKnobStep";
const char* const kShotTicks = "hmhostShotTicks";

// The folder the next folder chooser gets ("" cancels it); empty while none is awaited.
std::optional<QString> pendingFolder;

void pressEscape(QWidget* window)
{
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
}

// Clicked at once, so that the next step finds what the click did; a button that opens
// a modal window is clicked from the loop instead, leaving the timer free to answer it.
bool clickButton(QWidget* window, const QString& text, bool opensModal = false)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible() && button->isEnabled()) {
            if (opensModal)
                QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
            else
                button->click();
            return true;
        }
    return false;
}

// The text typed over a field's whole content, as keys; an empty text erases it.
bool typeInto(QWidget* window, const QString& key, const QString& text)
{
    auto* edit = window->findChild<QLineEdit*>(key);
    if (edit == nullptr || !edit->isVisible() || edit->isReadOnly())
        return false;
    edit->setFocus();
    edit->selectAll();
    auto send = [edit](int code, const QString& typed) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(edit, &release);
    };
    if (text.isEmpty())
        send(Qt::Key_Backspace, QString());
    for (const QChar c : text)
        send(Qt::Key_unknown, QString(c));
    return true;
}

bool runAboutStep(QWidget* box, const std::string& step)
{
    if (step == "logging")
        return clickButton(box, QStringLiteral("Logging"));
    if (step == "back")
        return clickButton(box, QStringLiteral("Back"));
    if (step == "done")
        return clickButton(box, QStringLiteral("Done"));
    if (step == "escape") {
        pressEscape(box);
        return true;
    }
    if (step.rfind("browse:", 0) == 0) {
        if (!clickButton(box, QStringLiteral("Browse..."), true))
            return false;
        pendingFolder = QString::fromStdString(step.substr(7));
        return true;
    }
    // set:KEY=VALUE
    const auto equals = step.find('=');
    return typeInto(box, QString::fromStdString(step.substr(4, equals - 4)),
                    QString::fromStdString(step.substr(equals + 1)));
}

// One step per tick; a step waits while a folder chooser it opened is still there.
void answerAboutBox(QWidget* box)
{
    if (pendingFolder)
        return;
    const int next = box->property(kAboutStep).toInt();
    if (next >= int(thePlan.aboutSteps.size())) {
        box->setProperty(kAnswered, true);
        pressEscape(box);
        return;
    }
    box->setProperty(kAboutStep, next + 1);
    const std::string& step = thePlan.aboutSteps[std::size_t(next)];
    if (!runAboutStep(box, step))
        std::cerr << "hmhost: about step \"" << step << "\" not possible" << std::endl;
}

void answerFileDialog(QFileDialog* dialog)
{
    dialog->setProperty(kAnswered, true);
    // The chooser goes as its caller returns with the answer: the next step waits for that.
    QObject::connect(dialog, &QObject::destroyed, [] { pendingFolder.reset(); });
    if (pendingFolder && !pendingFolder->isEmpty()) {
        // The folder shown with nothing typed is the folder chosen; a name typed or
        // selected would race the dialog's own loading of the folder.
        dialog->setDirectory(*pendingFolder);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    } else {
        if (!pendingFolder)
            std::cerr << "hmhost: file dialog \"" << dialog->windowTitle().toStdString() << "\" cancelled"
                      << std::endl;
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    }
}

// False until the editor's version check has reported: a marker child of the window
// goes with the checker's first versionInfoUpdated().
bool versionCheckReported(QWidget* editor)
{
    if (!thePlan.afterVersionCheck)
        return true;
    if (!editor->property(kCheckWatched).isValid()) {
        QObject* checker = nullptr;
        for (QObject* child : editor->findChildren<QObject*>())
            if (child->inherits("hm::VersionChecker"))
                checker = child;
        if (checker == nullptr)
            return false;
        editor->setProperty(kCheckWatched, true);
        auto* marker = new QObject(editor);
        marker->setObjectName(kCheckPending);
        // A checker without the signal would hold the editor for good: then it waits for nothing.
        if (!QObject::connect(checker, SIGNAL(versionInfoUpdated()), marker, SLOT(deleteLater())))
            delete marker;
        return false;
    }
    return editor->findChild<QObject*>(kCheckPending, Qt::FindDirectChildrenOnly) == nullptr;
}

// The first row, at any depth, whose shown text is name.
QModelIndex rowNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (index.data(Qt::DisplayRole).toString() == name)
            return index;
        if (const QModelIndex found = rowNamed(model, index, name); found.isValid())
            return found;
    }
    return {};
}

// The plan's knob edit, one step per tick as a hand would make it; true once it is done
// (or not possible), so that Finish may follow.
bool editKnob(QWidget* editor)
{
    const int step = editor->property(kKnobStep).toInt();
    const QString name = QString::fromStdString(thePlan.knobName);
    const auto notPossible = [&] {
        std::cerr << "hmhost: knob \"" << thePlan.knobName << "\" not possible" << std::endl;
        return true;
    };
    if (step == 0) {
        // The basic adjustments first, as a hand reaches for them.
        QList<QAbstractItemView*> views = editor->findChildren<QAbstractItemView*>();
        std::stable_partition(views.begin(), views.end(),
                              [](const QAbstractItemView* v) { return v->inherits("hm::BasicAdjustmentsView"); });
        for (QAbstractItemView* view : views) {
            if (!view->inherits("hm::StyletView") || !view->isVisible() || view->model() == nullptr)
                continue;
            // The views share one model: the knob is edited where it is shown.
            const QModelIndex row = rowNamed(*view->model(), {}, name);
            if (!row.isValid() || view->visualRect(row).isEmpty())
                continue;
            editor->setProperty(kKnobStep, 1);
            QMetaObject::invokeMethod(view, "editIndexValue", Qt::DirectConnection, Q_ARG(QModelIndex, row));
            return false;
        }
        return notPossible();
    }
    if (step == 1) {
        editor->setProperty(kKnobStep, 2);
        for (QDoubleSpinBox* field : editor->findChildren<QDoubleSpinBox*>()) {
            if (!field->isVisible())
                continue;
            field->setFocus();
            field->selectAll();
            for (const QChar c : QString::fromStdString(thePlan.knobValue)) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(field, &press);
            }
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &enter);
            return false;
        }
        return notPossible();
    }
    return true;
}

// True once the plan's picture of the editor is taken (or none is asked for): a second
// of ticks after it showed, with no box over it.
bool editorShotTaken(QWidget* editor)
{
    if (thePlan.editorShot.empty())
        return true;
    const int ticks = editor->property(kShotTicks).toInt();
    if (ticks < 0)
        return true;
    if (const QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != editor)
        return false;
    if (ticks < 50) {
        editor->setProperty(kShotTicks, ticks + 1);
        return false;
    }
    editor->setProperty(kShotTicks, -1);
    const QRect screen = editor->screen() != nullptr ? editor->screen()->availableGeometry() : QRect();
    std::cerr << "hmhost: editor " << editor->width() << "x" << editor->height() << " on a screen of "
              << screen.width() << "x" << screen.height() << std::endl;
    if (!editor->grab().save(QString::fromStdString(thePlan.editorShot), "PNG"))
        std::cerr << "hmhost: cannot write " << thePlan.editorShot << std::endl;
    return true;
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
            answerAboutBox(w);
        } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            answerFileDialog(dialog);
        } else if (w->inherits("hm::MainWindow")) {
            if (!versionCheckReported(w) || !editorShotTaken(w))
                continue;
            switch (thePlan.editor) {
            case DialogPlan::Editor::Accept:
                if (!thePlan.knobName.empty()) {
                    // A box over the editor takes the hand first.
                    if (const QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != w)
                        break;
                    if (!editKnob(w))
                        break;
                }
                w->setProperty(kAnswered, true);
                QMetaObject::invokeMethod(w, "okClicked", Qt::QueuedConnection);
                break;
            case DialogPlan::Editor::None:
            case DialogPlan::Editor::Cancel:
                // A key pressed while a box is open over the editor goes nowhere: the box
                // first.
                if (const QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != w)
                    break;
                w->setProperty(kAnswered, true);
                // A host that shows no dialog has nobody to answer it: rather than wait
                // for ever, the editor is cancelled.
                if (thePlan.editor == DialogPlan::Editor::None)
                    std::cerr << "hmhost: the editor was shown under --dialog none: cancelled" << std::endl;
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

std::vector<std::string> aboutSteps(const std::string& text)
{
    std::vector<std::string> steps;
    std::stringstream in(text);
    for (std::string step; std::getline(in, step, ',');) {
        const bool known = step == "logging" || step == "back" || step == "done" || step == "escape" ||
                           step.rfind("browse:", 0) == 0 ||
                           (step.rfind("set:", 0) == 0 && step.find('=') != std::string::npos);
        if (!known)
            throw UsageError("--about takes logging, back, done, escape, browse:DIR or set:KEY=VALUE: " + step);
        steps.push_back(step);
    }
    return steps;
}

void setCancelRenderAfter(int ms) { thePlan.cancelRenderAfterMs = ms; }

void installDialogDriver(const DialogPlan& plan)
{
    thePlan = plan;
    // A display that is there (an X server, Xvfb) is used; else nothing is shown.
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0')
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qAddPreRoutine(startDriver);
}

} // namespace hm::hmhost

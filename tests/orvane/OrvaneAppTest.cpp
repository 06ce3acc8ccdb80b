// The application object's event dispatch: an error that escapes a handler is
// reported with its code and the event loop goes on.

#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/eventTypeName.h"

#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace hm {
namespace {

// Runs its action when it receives a user event.
class Thrower : public QObject {
public:
    std::function<void()> action;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            action();
        return QObject::event(e);
    }
};

struct NotifyCase {
    const char* name;
    std::function<void()> raise;
    // Empty: the message stays as it was.
    std::string message;
    std::string stderrText;
    ReturnCode code;
};

// Fault caught: an error that leaves a handler ends the event loop, is reported with
// the wrong code, or never reaches the panicking signal.
TEST(OrvaneAppTest, AnErrorInAHandlerIsReportedAndTheLoopGoesOn)
{
    const NotifyCase cases[] = {
        {"runtime_error", [] { throw std::runtime_error("boom"); }, "boom",
         "*** boom\nLast ditch QT exception handler (code 1128353364)\n", RC_CANT},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc",
         "*** std::bad_alloc\nLast ditch QT exception handler (code -108)\n", RC_OUT_OF_MEMORY},
        {"int", [] { throw 42; }, "", "Last ditch QT exception handler (code 1128353364)\n", RC_CANT},
    };
    OrvaneApp& app = OrvaneApp::running();
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = app.message();
        QString signalled;
        ReturnCode signalledCode = 0;
        int emitted = 0;
        const auto connection = QObject::connect(&app, &OrvaneApp::panicking, [&](QString m, ReturnCode code) {
            signalled = m;
            signalledCode = code;
            ++emitted;
        });
        Thrower thrower;
        thrower.action = c.raise;
        bool laterRan = false;
        QEventLoop loop;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTimer::singleShot(0, &loop, [&] {
            laterRan = true;
            loop.quit();
        });
        QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
        testing::internal::CaptureStderr();
        const int exitCode = loop.exec();
        const std::string printed = testing::internal::GetCapturedStderr();
        QObject::disconnect(connection);

        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(laterRan);
        EXPECT_EQ(printed, c.stderrText);
        const QString expected = c.message.empty() ? before : QString::fromStdString(c.message);
        EXPECT_EQ(app.message(), expected);
        EXPECT_EQ(emitted, 1);
        EXPECT_EQ(signalled, expected);
        EXPECT_EQ(signalledCode, c.code);
        EXPECT_EQ(app.resultCode(), c.code);
        EXPECT_TRUE(app.priorException());
    }
}

// Fault caught: names taken from another Qt version's numbering, or an unknown type
// that is not logged by its number.
TEST(OrvaneAppTest, EventTypesAreNamedByTheirEnumerator)
{
    const struct {
        int type;
        const char* name;
    } cases[] = {
        {QEvent::Timer, "Timer"},
        {QEvent::MouseMove, "MouseMove"},
        {QEvent::FileOpen, "FileOpen"},
        {QEvent::ApplicationActivate, "ApplicationActivate"},
        {QEvent::ShortcutOverride, "ShortcutOverride"},
        {QEvent::WinIdChange, "WinIdChange"},
        {0, "QEvent<0>"},
        {QEvent::FocusAboutToChange, "QEvent<23>"},
        {QEvent::Expose, "QEvent<206>"},
        {1000, "QEvent<1000>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eventTypeName(static_cast<QEvent::Type>(c.type)), c.name) << c.type;
}

// Fault caught: the editor's settings written into the real home folder.
TEST(OrvaneAppTest, SettingsLiveInsideHmHome)
{
    const QString home = QString::fromLocal8Bit(std::getenv("HM_HOME"));
    ASSERT_FALSE(home.isEmpty());
    const QSettings settings("Hollowmere!", "Orvane");
    EXPECT_TRUE(settings.fileName().startsWith(home + "/")) << settings.fileName().toStdString();
}

} // namespace
} // namespace hm

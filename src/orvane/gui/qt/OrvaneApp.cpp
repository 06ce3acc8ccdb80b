/*
 * Runs event delivery inside a try block, so that a handler that throws loses its own event and
 * not the whole loop. The constructor first registers the metatype and points the settings at
 * their folder; from then on notify hands events to Qt. What escapes goes through reportException
 * when it carries a text, or straight to lastDitch when it does not. Both routes end in lastDitch,
 * which stores the outcome before it tells the listeners.
 */
#include "orvane/gui/qt/OrvaneApp.h"

#include "orvane/gui/qt/eventTypeName.h"
#include "util/Assert.h"
#include "util/log/Severities.h"

#include <QMouseEvent>
#include <QMoveEvent>
#include <QSettings>

#include <cstdio>
#include <new>
#include <stdexcept>

namespace hm {

using logging::formatPointer;

namespace {

// The event's type decides the cast; other types get no detail line.
void logEventDetail(QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto* e = static_cast<const QMouseEvent*>(event);
        const QPoint p = e->position().toPoint();
        const QPoint g = e->globalPosition().toPoint();
        HM_LOG(GUI_DEBUG, "  Mouse p=(", p.x(), ",", p.y(), ") g=(", g.x(), ",", g.y(), ")");
    } else if (event->type() == QEvent::Move) {
        const auto* e = static_cast<const QMoveEvent*>(event);
        HM_LOG(GUI_DEBUG, "  Move old=(", e->oldPos().x(), ",", e->oldPos().y(), ") new=(", e->pos().x(), ",",
               e->pos().y(), ")");
    }
}

} // namespace

OrvaneApp::OrvaneApp(int& argc, char** argv) : QApplication(argc, argv)
{
    HM_LOG(GUI_WARNING, "OrvaneApp::ctor ", formatPointer(this));
    qRegisterMetaType<hm::ReturnCode>("hm::ReturnCode");
    // The user's configuration folder as the rest of the system finds it, so that
    // settings follow HM_HOME and ignore the caller's variables under raised rights.
    // Without any home folder Qt keeps its own choice.
    try {
        const QString configDir = QString::fromStdString(PathHelper::narrow(PathHelper::getSysAppDataDir()));
        // setPath does not affect QSettings objects that already exist, so this has to run before
        // the first one is made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir);
    } catch (const std::logic_error&) {
    }
    connect(this, &QGuiApplication::lastWindowClosed, this, &OrvaneApp::ovAppQuit);
}

OrvaneApp::~OrvaneApp()
{
    HM_LOG(GUI_WARNING, "OrvaneApp::dtor ", formatPointer(this));
}

OrvaneApp& OrvaneApp::running()
{
    auto* app = qobject_cast<OrvaneApp*>(QCoreApplication::instance());
    HM_ASSERT(app);
    return *app;
}

void OrvaneApp::setPaths(PathHelper paths)
{
    assetsDir_ = std::move(paths.assetsDir);
}

// Only logs; it does not end the event loop itself.
void OrvaneApp::ovAppQuit()
{
    HM_LOG(GUI_WARNING, "OrvaneApp::quit()");
}

bool OrvaneApp::notify(QObject* receiver, QEvent* event)
{
    if (logging::isLogged(GUI_DEBUG)) [[unlikely]] {
        HM_LOG(GUI_DEBUG, "OrvaneApp::notify ", eventTypeName(event), " r=", formatPointer(receiver), " e=",
               formatPointer(event), " priorException=", priorException_);
        logEventDetail(event);
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc& e) {
        // std::bad_alloc is also a std::exception, so its handler must stay first or the
        // out-of-memory code would become RC_CANT.
        reportException(e, RC_OUT_OF_MEMORY);
    } catch (const std::exception& e) {
        reportException(e, RC_CANT);
    } catch (...) {
        // No text is available here, so message_ keeps that of an earlier report, or stays empty.
        lastDitch(RC_CANT);
    }
    return false;
}

void OrvaneApp::reportException(const std::exception& error, ReturnCode code)
{
    message_ = QString::fromUtf8(error.what());
    std::fprintf(stderr, "*** %s\n", error.what());
    lastDitch(code);
}

void OrvaneApp::lastDitch(ReturnCode code)
{
    HM_LOG(GUI_EMERGENCY, "Last ditch QT exception handler, code ", code);
    std::fprintf(stderr, "Last ditch QT exception handler (code %d)\n", static_cast<int>(code));
    std::fflush(stderr);
    // Set before the emit, so that directly connected slots already read the new state.
    priorException_ = true;
    resultCode_ = code;
    emit panicking(message_, code);
}

} // namespace hm

// orvane-shot IMAGE OUT.png [--mode before|after|compare|split]
//
// Opens the editor's main window over IMAGE as the standalone editor does, switches the
// preview to the mode asked for, waits for the first rendered preview and then for the
// engine to stay idle for a second (the library's thumbnails), grabs the whole window
// into OUT.png and closes the window.  It never accepts, so IMAGE is never written.
// Exit codes: 0 grabbed, 1 a usage error, an image that does not open, no preview
// within two minutes or a picture that cannot be written.
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/MainWindow.h"
#include "orvane/gui/qt/OrvaneStandalone.h"
#include "util/log/LoggingSetup.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

using namespace hm;

namespace {

constexpr int kPollMs = 50;
constexpr int kIdleMs = 1000;
constexpr int kGiveUpMs = 120000;

int usage()
{
    std::cerr << "usage: orvane-shot IMAGE OUT.png [--mode before|after|compare|split]\n";
    return 1;
}

// The mode's slot, null for a name that is none.
void (MainWindow::*modeSlot(const std::string& name))()
{
    if (name == "before")
        return &MainWindow::showOrigClicked;
    if (name == "after")
        return &MainWindow::showAfterClicked;
    if (name == "compare")
        return &MainWindow::clickSideBySide;
    if (name == "split")
        return &MainWindow::clickSplit;
    return nullptr;
}

int shoot(int& argc, char** argv, const std::string& out, void (MainWindow::*mode)())
{
    const QSharedPointer<OrvaneStandalone> app = OrvaneStandalone::create(argc, argv);
    // A pointer left where the window opens (the middle of a virtual screen) would
    // hover a thumbnail and put its look into the shot.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen->geometry().bottomRight());
    MainWindow* window = app->mainWindow();
    if (!window || !window->afterPane()) {
        std::cerr << "orvane-shot: the editor shows no window\n";
        return 1;
    }
    if (mode)
        (window->*mode)();

    bool previewed = false;
    QObject::connect(window->afterPane(), &ImageDisplay::pictureSet, window,
                     [&previewed](bool unprocessed) { previewed = previewed || !unprocessed; });
    int result = 1;
    QElapsedTimer clock;
    clock.start();
    int idleMs = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.elapsed() > kGiveUpMs) {
            std::cerr << "orvane-shot: no preview within " << kGiveUpMs / 1000 << " s\n";
            QCoreApplication::quit();
            return;
        }
        idleMs = previewed && app->engine()->outstandingSubmissions() == 0 ? idleMs + kPollMs : 0;
        if (idleMs < kIdleMs)
            return;
        poll.stop();
        if (window->grab().save(QString::fromLocal8Bit(out.c_str()), "PNG"))
            result = 0;
        else
            std::cerr << "orvane-shot: cannot write " << out << "\n";
        QCoreApplication::quit();
    });
    poll.start(kPollMs);
    QApplication::exec();
    poll.stop();
    // The close step stops the window's engine work before anything goes.
    window->close();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5)
        return usage();
    void (MainWindow::*mode)() = nullptr;
    if (argc == 5) {
        mode = std::strcmp(argv[3], "--mode") == 0 ? modeSlot(argv[4]) : nullptr;
        if (!mode)
            return usage();
    }
    if (argv[1][0] == '\0' || argv[2][0] == '\0')
        return usage();
    const std::string out = argv[2];
    try {
        logging::setupLogging(false);
        // The application object takes the image as its one argument.
        int appArgc = 2;
        return shoot(appArgc, argv, out, mode);
    } catch (const std::exception& e) {
        std::cerr << "caught " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "caught unknown exception" << std::endl;
    }
    return 1;
}

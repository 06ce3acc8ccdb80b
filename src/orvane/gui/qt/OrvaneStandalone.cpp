#include "orvane/gui/qt/OrvaneStandalone.h"

#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/MainWindow.h"
#include "orvane/gui/qt/OrvaneStyle.h"
#include "orvane/gui/qt/SilentWindow.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Orientation.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/OutOfMemory.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/RecipePackage.h"
#include "util/ReplacingFile.h"
#include "util/escapeControlChars.h"
#include "util/log/Log.h"
#include "util/log/LoggingSetup.h"
#include "util/log/Severities.h"
#include "util/qt/ClientVersion.h"
#include "util/qt/DialogLayer.h"
#include "util/qt/HMProgressBar.h"
#include "util/qt/QtDialogLayer.h"
#include "util/readWholeFile.h"

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QEventLoop>
#include <QFileOpenEvent>
#include <QFont>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace hm {

using logging::formatPointer;

namespace {

// A file that cannot be saved: the whole line is the message, without "caught ".
class SaveError : public std::runtime_error {
public:
    SaveError(const std::string& file, const std::string& reason)
        : std::runtime_error("Cannot save " + file + ": " + reason + ". Nothing was changed.")
    {
    }
};

// What Finish tells when the file is no longer the one that was opened.
std::string changedSinceOpened(const FileChanged& e)
{
    if (e.removed)
        return "the file was removed by another program since it was opened, so Finish did not write it again "
               "(your recipe is in the history)";
    return "the file was changed or replaced by another program since it was opened, so Finish did not overwrite it "
           "(your recipe is in the history)";
}

// The test seam (header comment): read once, inert while HM_TEST_ACTIONS is unset.
struct TestActions {
    std::string recipeFile;
    std::string finishWhen;
    bool acceptAfterPreview = false;
    bool cancelAfterPreview = false;
    bool cancelRender = false;
    bool killWhileWriting = false;
    bool holdNotices = false;
    bool refusePictureMemory = false;

    static const TestActions& get()
    {
        static const TestActions actions = fromEnvironment();
        return actions;
    }

private:
    static TestActions fromEnvironment()
    {
        TestActions a;
        const char* value = std::getenv("HM_TEST_ACTIONS");
        std::istringstream words(value ? value : "");
        for (std::string word; words >> word;) {
            if (word.rfind("recipe=", 0) == 0)
                a.recipeFile = word.substr(7);
            else if (word.rfind("finish-when=", 0) == 0)
                a.finishWhen = word.substr(12);
            else if (word == "accept-after-preview")
                a.acceptAfterPreview = true;
            else if (word == "cancel")
                a.cancelAfterPreview = true;
            else if (word == "cancel-render")
                a.acceptAfterPreview = a.cancelRender = true;
            else if (word == "kill-while-writing")
                a.acceptAfterPreview = a.killWhileWriting = true;
            else if (word == "hold-notices")
                a.holdNotices = true;
            else if (word == "refuse-picture-memory")
                a.refusePictureMemory = true;
            else
                throw std::runtime_error("HM_TEST_ACTIONS: unknown action \"" + word + "\"");
        }
        return a;
    }
};

// A notice the user leaves open until the editor has closed under it: its loop turns the
// events, as a modal box's would.  The text goes to standard error.
class HeldNotices : public util::QtDialogLayer {
public:
    explicit HeldNotices(std::function<bool()> closed) : closed_(std::move(closed)) {}

    void information(const QString& text) override
    {
        std::cerr << "notice: " << text.toStdString() << std::endl;
        QEventLoop loop;
        QTimer poll;
        int ticks = 0;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (closed_() || ++ticks > 1000)
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    }

private:
    std::function<bool()> closed_;
};

// refuse-picture-memory: once the picture is read, the pixel pool gets no block as large
// as it from the system.
std::atomic<std::size_t> refusedFrom{SIZE_MAX};

void* refusingMalloc(std::size_t n)
{
    return n >= refusedFrom.load() ? nullptr : std::malloc(n);
}

void* refusingMap(std::size_t n)
{
    return n >= refusedFrom.load() ? nullptr : MallocBufferAllocator::mapHugePages(n);
}

boost::shared_ptr<MallocBufferAllocator> makePixelPool()
{
    if (!TestActions::get().refusePictureMemory)
        return makeMallocBufferAllocator();
    MallocBufferAllocator::SystemCalls calls = MallocBufferAllocator::defaultSystemCalls();
    calls.malloc = refusingMalloc;
    calls.map = refusingMap;
    return boost::make_shared<MallocBufferAllocator>(calls);
}

// Memory that ran out while the picture is worked on, told as "<context>: <what the work
// needed>"; only inside a catch of std::bad_alloc.
std::string memoryFailure(const std::string& context)
{
    try {
        OutOfMemory::rethrowWithin(context);
    } catch (const std::bad_alloc& e) {
        return e.what();
    }
}

// Writes its chunk, then the process dies as a kill would end it.
ssize_t writeThenDie(int fd, const void* data, std::size_t size)
{
    const ssize_t written = ::write(fd, data, size);
    ::kill(::getpid(), SIGKILL);
    return written;
}

// Finish or Cancel once the after pane shows its first rendered picture.
void actAfterFirstPreview(MainWindow& window, const TestActions& actions)
{
    const std::string& when = actions.finishWhen;
    if (!actions.acceptAfterPreview && !actions.cancelAfterPreview && when.empty())
        return;
    ImageDisplay* pane = window.afterPane();
    if (!pane)
        return;
    const bool accept = actions.acceptAfterPreview || !when.empty();
    auto acted = std::make_shared<bool>(false);
    QObject::connect(pane, &ImageDisplay::pictureSet, &window, [&window, accept, acted, when](bool unprocessed) {
        if (unprocessed || *acted)
            return;
        *acted = true;
        const auto act = accept ? &MainWindow::okClicked : &MainWindow::cancelClicked;
        if (when.empty()) {
            QMetaObject::invokeMethod(&window, act, Qt::QueuedConnection);
            return;
        }
        std::cerr << "waiting for " << when << std::endl;
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, act, when] {
            if (::access(when.c_str(), F_OK) != 0)
                return;
            poll->stop();
            (window.*act)();
        });
        poll->start(10);
    });
}

void showErrorBox(const std::exception& error)
{
    if (!hasDisplay())
        return;
    try {
        util::DialogLayer::current().critical(QStringLiteral("Orvane"), QString::fromStdString(error.what()),
                                              QString());
    } catch (...) {
        // The standard error line is still written.
    }
}

// The one file of the command line ("orvane FILE" or "orvane -- FILE"), empty for any
// other command line.
std::string fileArgument(int argc, char** argv)
{
    const int at = argc == 3 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    if (argc != at + 1 || (at == 1 && std::strcmp(argv[1], "--") == 0))
        return {};
    return argv[at];
}

// Qt is shown the program's name alone: the one argument is the editor's, also when it
// reads like one of Qt's own options ("-reverse", "-style=x.jpg"), which Qt would take.
int& programNameOnly()
{
    static int count = 1;
    return count;
}

// Why a main window that did not accept ended, for a code that is no Cancel.
std::string failureOf(ReturnCode code)
{
    if (code == RC_OUT_OF_MEMORY)
        return "memory ran out";
    return "the editor stopped with an error (code " + std::to_string(code) + ")";
}

// Finish writes over the picture: a file it cannot replace is told before any work is
// done on it, not after the editor closed.
void tellIfNotWritable(const std::string& path)
{
    try {
        const ReplacingFile probe(path);
    } catch (const std::exception& e) {
        HM_LOG(ENG_ALERT, "loadFile cannot write ", path, ": ", e.what());
        util::DialogLayer::current().information(
            QStringLiteral("Sorry! Orvane cannot save into this picture (%1). You can still edit it and save "
                           "your recipe, but Finish will not change the file.")
                .arg(QString::fromStdString(util::escapeControlChars(e.what()))));
    }
}

} // namespace

bool hasDisplay()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && !platform.startsWith(QLatin1String("minimal"));
}

QSharedPointer<OrvaneStandalone> OrvaneStandalone::create(int& argc, char** argv)
{
    QSharedPointer<OrvaneStandalone> app(new OrvaneStandalone(argc, argv));
    // Before the window is built, so that its sizes come from the editor's style.
    app->platformStyle_ = installEditorLook();
    if (!app->initialFileName_.empty()) {
        try {
            app->loadFile(app->initialFileName_);
        } catch (const std::exception& e) {
            showErrorBox(e);
            throw;
        }
    }
    return app;
}

OrvaneStandalone::OrvaneStandalone(int& argc, char** argv) : OrvaneApp(programNameOnly(), argv)
{
    HM_LOG(ENG_ALERT, "OrvaneStandalone::ctor ", formatPointer(this));
    std::string args = "args:";
    for (int i = 0; i < argc; ++i)
        args += std::string(" \"") + argv[i] + "\"";
    HM_LOG(ENG_ALERT, args);
    setPaths(paths_);

    const std::string shared = PathHelper::narrow(paths_.sharedStyletsDir);
    HM_LOG(ENG_ALERT, "make engine ", shared);
    pixelPool_ = makePixelPool();
    engine_ = OrvaneEngineFactory::makeEngine(shared, pixelPool_, 0, &failedStylets_);
    // The shared folder first, so that its stylets win over the user's of the same id.
    const std::vector<FailedStyletFile> user = OrvaneEngineFactory::loadAllStylets(
        *engine_, PathHelper::narrow(paths_.userStyletsDir), OrvaneEngineFactory::Folder::User, 0);
    failedStylets_.insert(failedStylets_.end(), user.begin(), user.end());

    initialFileName_ = fileArgument(argc, argv);
    HM_LOG(ENG_ALERT, "OrvaneStandalone::ctor ", formatPointer(this), " done");
}

OrvaneStandalone::~OrvaneStandalone()
{
    mainWindow_.reset();
    inputImage_.reset();
    if (engine_)
        engine_->shutdownNow();
    engine_.reset();
    pixelPool_.reset();
}

void OrvaneStandalone::loadFile(const std::string& path)
{
    ++loadCount_;
    HM_LOG(ENG_ALERT, "loadFile ", loadCount_, " \"", path, "\"");
    if (loadCount_ > 1) {
        HM_LOG(ENG_EMERGENCY, "ignoring all but the first file!");
        return;
    }
    HM_LOG(ENG_ALERT, "setting currentFileName");
    currentFileName_ = path;
    HM_LOG(ENG_ALERT, "calling imageFromFile");
    // Before the read: a file changed from here on is not the picture that is edited.
    openedFile_ = util::stampRegularFile(path);
    inputImage_ = FullSizeRender::imageFromFile(*engine_, path);
    if (TestActions::get().refusePictureMemory)
        refusedFrom = std::size_t(inputImage_->bounds().width()) * std::size_t(inputImage_->bounds().height()) *
                      inputImage_->colorMode().bytesPerPixel;
    try {
        showWindow(path);
    } catch (const std::bad_alloc&) {
        // Also what the window needs for the picture is work on it, told naming it.
        OutOfMemory::rethrowWithin("image " + path);
    }
}

void OrvaneStandalone::showWindow(const std::string& path)
{
    // Finish writes over the file: what it could not write back is told now, before any
    // work is done on the picture.
    FullSizeRender::makeFileWriter(path)->checkCanWrite(*inputImage_);

    const TestActions& actions = TestActions::get();
    if (!actions.recipeFile.empty())
        recipeText_ = util::readWholeFile(actions.recipeFile);

    HM_LOG(ENG_ALERT, "make MainWindow");
    mainWindow_ = std::make_unique<MainWindow>(&resultCode_, engine_, inputImage_->getICCProfile(), paths_,
                                               inputImage_->colorMode());
    mainWindow_->setWindowTitle(QStringLiteral("Orvane \u00B7 v") + QString::fromLatin1(clientVersion));
    HM_LOG(ENG_ALERT, "addInputImage");
    const Rect& bounds = inputImage_->bounds();
    mainWindow_->addInputImage(inputImage_, int(bounds.width()), int(bounds.height()), path);
    mainWindow_->setInputOrientation(readOrientation(path));
    mainWindow_->setRecipeString(&recipeText_);
    mainWindow_->setFailedStyletFiles(failedStylets_);
    HM_LOG(ENG_ALERT, "done loading file");
    actAfterFirstPreview(*mainWindow_, actions);
    if (actions.holdNotices) {
        static HeldNotices notices([this] { return mainWindow_ && mainWindow_->closing(); });
        util::DialogLayer::install(&notices);
    }
    mainWindow_->makeVisible();
    HM_LOG(ENG_ALERT, "made window visible");
    tellIfNotWritable(path);
}

bool OrvaneStandalone::event(QEvent* event)
{
    HM_LOG(ENG_INFO, "event ", int(event->type()));
    if (event->type() == QEvent::FileOpen) {
        loadFile(static_cast<QFileOpenEvent*>(event)->file().toUtf8().toStdString());
        return true;
    }
    return OrvaneApp::event(event);
}

std::string OrvaneStandalone::outputFileName() const
{
    return resultCode_ == RC_DONE ? currentFileName_ : std::string();
}

QString OrvaneStandalone::installEditorLook()
{
    QApplication::setFont(QFont(QStringLiteral("Verdana"), 9));
    const QString previous = QApplication::style()->name();
    auto* style = new OrvaneStyle;
    style->createAssets(PathHelper::toPath(OrvaneApp::running().assetsDir()));
    QApplication::setStyle(style);
    return previous;
}

void OrvaneStandalone::restoreStyle(const QString& name)
{
    QApplication::setStyle(name);
}

int runStandalone(int& argc, char** argv)
{
    const TestActions& actions = TestActions::get();
    const QSharedPointer<OrvaneStandalone> app = OrvaneStandalone::create(argc, argv);
    const std::unique_ptr<QMenuBar> menuBar = std::make_unique<QMenuBar>();
    try {
        HM_LOG(ENG_ALERT, "process pending events");
        QCoreApplication::processEvents();
        // The window may already have closed, inside the loop of a notice it showed while
        // starting: the quit of its close reached no loop, so a loop now would never end.
        if (const MainWindow* window = app->mainWindow(); window && !window->closing()) {
            HM_LOG(ENG_ALERT, "call app->exec() (MainWindow)");
            QApplication::exec();
            HM_LOG(ENG_ALERT, "app->exec() (MainWindow) done");
        }

        const ReturnCode edited = app->resultCode();
        if (edited == RC_CANCELLED || !app->mainWindow())
            return 0;
        const std::string output = app->outputFileName();
        if (edited != RC_DONE)
            throw SaveError(app->initialFileName(), failureOf(edited));

        // What the writer will refuse, refused before the render: also a path that no
        // longer leads to the file that was opened.  The link is resolved here once; the
        // writer replaces that file and takes its metadata from it.
        std::unique_ptr<FileWriter> writer;
        try {
            writer = FullSizeRender::makeFileWriter(output);
            const std::string target = ReplacingFile::targetOf(output);
            writer->replaceOnly(target, app->openedFile());
            const ReplacingFile probe(target, app->openedFile());
        } catch (const FileChanged& e) {
            HM_LOG(ENG_ALERT, "Finish does not write ", output, ": ", e.what());
            throw SaveError(output, changedSinceOpened(e));
        } catch (const std::exception& e) {
            throw SaveError(output, e.what());
        }

        const EnginePtr engine = app->engine();
        engine->rejectAllNewSubmissions(false);
        HM_LOG(ENG_ALERT, "Use recipe \"", util::escapeControlChars(app->recipeText()), "\"");
        OrvaneStandalone::restoreStyle(app->platformStyle());
        const ImagePtr input = app->inputImage();
        ImagePtr result;
        std::unique_ptr<SilentWindow> window;
        ReturnCode rendered = edited;
        try {
            const RecipePackagePtr recipe =
                RecipePackage::loadFromString(app->recipeText(), engine)->attributesApplied();
            result = makeBackedImage(engine->pixelPool(), input->bounds(), input->colorMode(), {1, 1});
            result->setAlpha(input->alpha());
            window = std::make_unique<SilentWindow>(engine, &rendered, input, result, recipe);
        } catch (const std::bad_alloc&) {
            // The picture the render goes into is the first block of the render's own.
            throw SaveError(output, memoryFailure("the render stopped"));
        }
        QObject::connect(window.get(), &SilentWindow::finished, app.get(), &QCoreApplication::quit);
        if (actions.killWhileWriting) {
            ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
            calls.write = writeThenDie;
            ReplacingFile::setSystemCalls(calls);
        }
        // Only a render that ran to its end goes into the file, written while the
        // progress window stays up.
        window->setWrite([&writer, &result] {
            HM_LOG(ENG_ALERT, "Save outImg ", formatPointer(result.get()));
            writer->write(result);
        });
        if (actions.cancelRender)
            window->dialog()->cancelButton->click();
        HM_LOG(ENG_ALERT, "call app->exec() (SilentWindow)");
        QApplication::exec();
        HM_LOG(ENG_ALERT, "app->exec() (SilentWindow) done");

        if (rendered == RC_OUT_OF_MEMORY || rendered == RC_RENDER_FAILED)
            throw SaveError(output, "the render stopped: " +
                                        (window->renderFailure().empty()
                                             ? std::string(rendered == RC_OUT_OF_MEMORY ? "memory ran out" : "it failed")
                                             : util::escapeControlChars(window->renderFailure())));
        if (rendered != RC_DONE || !window->renderFinished())
            return 0;
        try {
            if (const std::exception_ptr failure = window->writeFailure())
                std::rethrow_exception(failure);
        } catch (const FileChanged& e) {
            HM_LOG(ENG_ALERT, "Finish does not write ", output, ": ", e.what());
            throw SaveError(output, changedSinceOpened(e));
        } catch (const std::bad_alloc&) {
            throw SaveError(output, memoryFailure("the write stopped"));
        } catch (const std::exception& e) {
            throw SaveError(output, e.what());
        }
        HM_LOG(ENG_ALERT, "Save outImg ", formatPointer(result.get()), " done");
        return 0;
    } catch (const std::exception& e) {
        showErrorBox(e);
        throw;
    }
}

int standaloneMain(int argc, char** argv)
{
    // Past a file size limit a write then fails with EFBIG, which the writers report,
    // instead of the signal ending the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        logging::setupLogging(false);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    if (fileArgument(argc, argv).empty()) {
        std::cerr << "usage: " << argv[0] << " filename\n";
        return 1;
    }
    try {
        return runStandalone(argc, argv);
    } catch (const SaveError& e) {
        std::cerr << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "caught " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "caught unknown exception" << std::endl;
    }
    return 1;
}

} // namespace hm

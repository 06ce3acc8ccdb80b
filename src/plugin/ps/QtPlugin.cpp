#include "plugin/ps/QtPlugin.h"

#include "orvane/gui/qt/HMAboutBox.h"
#include "orvane/gui/qt/MainWindow.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/OrvaneStyle.h"
#include "orvane/gui/qt/SilentWindow.h"
#include "plugin/host/EnhancedFilterRecord.h"
#include "plugin/host/FilterToldMark.h"
#include "plugin/host/PSWrapperError.h"
#include "plugin/hostapi/HostCodes.h"
#include "plugin/ps/HostPixelPool.h"
#include "tincture/Image.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/RecipePackage.h"
#include "util/escapeControlChars.h"
#include "util/log/Log.h"
#include "util/log/MyBackEnd.h"
#include "util/log/Severities.h"
#include "util/qt/ClientVersion.h"
#include "util/qt/DialogLayer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFont>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>

namespace hm {

using logging::formatPointer;

namespace {

// The application object's one argument, for every call alike.
char theProgramName[] = "orvane";
char* theArguments[] = {theProgramName, nullptr};

void processEventsOnce(const char* where)
{
    HM_LOG(PLUGIN_INFO, "QApplication::processEvents (", where, ")");
    QCoreApplication::processEvents();
    HM_LOG(PLUGIN_INFO, "QApplication::processEvents done");
}

// A second application object in one process ends it in Qt; refuse the call instead.
void refuseSecondApplication()
{
    if (QCoreApplication::instance() != nullptr)
        throw std::runtime_error("the process already has a Qt application object");
}

PhotoshopBufferAllocator* hostPool(const boost::shared_ptr<PixelPool>& pool)
{
    return dynamic_cast<PhotoshopBufferAllocator*>(pool.get());
}

// The wrapped host buffer of start: bounds (0, 0)-(width, height), the host's stride.
ImagePtr wrapHostBuffer(void* data, std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                        const ColorMode& mode)
{
    return makeImageOverMemory({Rect{0, 0, width, height}, mode, rowBytes}, data, {1, 1});
}

// A run's window, deleted when the run ends unless it deleted itself.
template <class Window>
class WindowGuard {
public:
    explicit WindowGuard(Window* window) : window_(window) {}
    ~WindowGuard() { delete window_.data(); }
    WindowGuard(const WindowGuard&) = delete;
    WindowGuard& operator=(const WindowGuard&) = delete;
    Window* get() const { return window_.data(); }
    Window* operator->() const { return window_.data(); }
    explicit operator bool() const { return !window_.isNull(); }

private:
    QPointer<Window> window_;
};

// Made after the window, so that it goes first: whatever way the run ends, workers
// stop waiting for host blocks before the window or the engine waits for them.
class MarshallingStop {
public:
    explicit MarshallingStop(PhotoshopBufferAllocator* pool) : pool_(pool) {}
    ~MarshallingStop()
    {
        if (pool_ != nullptr)
            pool_->stopMarshalling();
    }
    MarshallingStop(const MarshallingStop&) = delete;
    MarshallingStop& operator=(const MarshallingStop&) = delete;

private:
    PhotoshopBufferAllocator* pool_;
};

// An error the editor has already put in a box of its own.
struct ToldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A box, also once the application's loop has ended.
void showBox(const QString& text)
{
    if (QThread::currentThread()->loopLevel() > 0) {
        util::DialogLayer::current().information(text);
        return;
    }
    // After the editor's loop, the quit that ended it ends a box's own loop at once: the
    // box runs inside the application's loop, which starts afresh.
    std::exception_ptr failed;
    QTimer::singleShot(0, qApp, [&] {
        try {
            util::DialogLayer::current().information(text);
        } catch (...) {
            failed = std::current_exception();
        }
        QCoreApplication::quit();
    });
    QApplication::exec();
    if (failed)
        std::rethrow_exception(failed);
}

// A failure of a call the user asked to see: the sentence in a box as well, since a host
// shows nobody its standard error.  The box itself never fails the call.
void tellUser(const std::string& what)
{
    try {
        showBox(QString::fromStdString(what) + QStringLiteral("\n\nThe document is unchanged."));
        // The launcher panel that played this call need not tell it again.
        ps::FilterToldMark::set();
    } catch (const std::exception& e) {
        std::cerr << "the message could not be shown: " << e.what() << std::endl;
    }
}

// A request the host refused, or answered without a usable buffer: the host's code,
// else -50; told in a box as well when the user asked for the editor.
ReturnCode refusedArea(HostErr advanced, const void* data, std::int32_t rowBytes, std::int64_t minRowBytes,
                       const std::string& which, bool tell)
{
    std::string why;
    if (advanced != 0)
        why = "advanceState refused the " + which + ": " + std::to_string(advanced);
    else if (data == nullptr || rowBytes < minRowBytes)
        why = "advanceState gave no usable " + which + " buffer";
    else
        return RC_DONE;
    HM_LOG(PLUGIN_EMERGENCY, why);
    std::cerr << why << std::endl;
    if (tell)
        tellUser(std::string("Sorry! The host did not hand over ") +
                 (which == "input" ? "the picture" : "the room for the rendered picture") +
                 (advanced != 0 ? " (host result " + std::to_string(advanced) + ")" : std::string()) +
                 ", so nothing was rendered.");
    return advanced != 0 ? ReturnCode(advanced) : RC_RENDER_FAILED;
}

// A connection that ends with its scope.
struct ConnectionGuard {
    QMetaObject::Connection connection;
    ~ConnectionGuard() { QObject::disconnect(connection); }
};

bool isHostRefusal(const std::exception& e) { return dynamic_cast<const PSWrapperError*>(&e) != nullptr; }

// What failed, with the host's own answer when it was the host that refused.
std::string failureText(const std::exception& e)
{
    const auto* refused = dynamic_cast<const PSWrapperError*>(&e);
    return refused != nullptr ? refusalText(*refused) : std::string(e.what());
}

HostErr advance(ps::EnhancedFilterRecord* fr)
{
    return fr->advanceState != nullptr ? fr->advanceState() : HostErr(HOST_PARAM_ERR);
}

} // namespace

MyPluginBaseArgs::MyPluginBaseArgs() : argv(theArguments) {}

MyPlugin::MyPlugin(std::string name_) : ps::FilterPlugin(std::move(name_))
{
    refuseSecondApplication();
    app = std::make_unique<OrvaneApp>(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Verdana"), 9));
    app->setPaths(paths);
    auto* style = new OrvaneStyle;
    QApplication::setStyle(style);
    style->createAssets();
    HM_LOG(PLUGIN_INFO, "MyPlugin::ctor ", formatPointer(this), " ", name);
    qAddPostRoutine(QAppCleanupFull);
}

MyPlugin::~MyPlugin()
{
    HM_LOG(PLUGIN_INFO, "MyPlugin::dtor ", formatPointer(this), " ", name);
    pool.reset();
    app.reset();
}

ps::EnhancedFilterRecord* MyPlugin::asEnhanced(HostFilterRecord* record)
{
    return static_cast<ps::EnhancedFilterRecord*>(record);
}

std::int16_t MyPlugin::doParameters(ps::EnhancedFilterRecord*)
{
    HM_LOG(PLUGIN_INFO, "doParameters");
    showDialog = true;
    return 0;
}

std::int16_t MyPlugin::doPrepare(ps::EnhancedFilterRecord* fr)
{
    fr->dumpFilterRecord(PLUGIN_INFO);
    pool.reset();
    try {
        pool = makePhotoshopPixelPool(fr->sSPBasic);
    } catch (const PSWrapperError& e) {
        // The host's refusal, not a fault of the filter: the user who asked for the
        // editor is told why nothing opens.
        std::cerr << "the host refused the memory to render in: " << e.what() << std::endl;
        if (showDialog)
            tellUser("Sorry! The host refused Orvane the memory it renders in (" + refusalText(e) +
                     "), so the editor cannot open. Close other documents, or restart the host, and try again.");
        resultCode = RC_RENDER_FAILED;
        return ps::toHostResult(e.code);
    }
    fr->useBigDocument(true);
    fr->requestMaxMemory();
    return 0;
}

std::int16_t MyPlugin::doStart(ps::EnhancedFilterRecord* fr)
{
    fr->useBigDocument(true);
    fr->setInPlanes(0, 2);
    const HostPoint32 size = fr->imageSize32();
    const std::int32_t height = size.v;
    const std::int32_t width = size.h;
    // 2000000 columns is the largest document the filter takes; anything larger, or an
    // empty one, is refused before any request.
    if (!pool || width <= 0 || height <= 0 || width > 2000000 || height > 2000000) {
        const std::string why = !pool ? std::string("the host started the filter without preparing it")
                                      : "the host described the picture as " + std::to_string(width) + " x " +
                                            std::to_string(height) + " pixels";
        HM_LOG(PLUGIN_EMERGENCY, "doStart: refusing: ", why);
        std::cerr << "doStart: refusing: " << why << std::endl;
        if (showDialog)
            tellUser("Sorry! Orvane cannot open: " + why + ". Try the filter again, or restart the host.");
        resultCode = RC_RENDER_FAILED;
        return HOST_PARAM_ERR;
    }
    const std::int32_t rounded = (width + 255) / 256 * 256;
    const auto padding = static_cast<std::int16_t>(rounded - width);
    const HostRect32 area{0, 0, height, rounded};
    fr->setInRect(area);
    fr->setInputPadding(padding);
    fr->setInputRate(0x10000);
    const HostErr inAdvanced = advance(fr);
    HM_LOG(PLUGIN_EMERGENCY, "outData (0) ", formatPointer(fr->outData));
    HM_LOG(PLUGIN_INFO, "adjusted inRect padding, etc.");
    fr->dumpFilterRecord(PLUGIN_NOTICE);

    // A recipe that does not read fails the call, and the host's descriptor stays as
    // it was: an empty render answered as done would have the step recorded empty.
    bool heldRecipe = false;
    std::string recipe;
    try {
        recipe = fr->readRecipeDescriptor(&heldRecipe);
    } catch (const std::bad_alloc& e) {
        HM_LOG(PLUGIN_EMERGENCY, "bad_alloc reading the recorded recipe: ", e.what());
        std::cerr << "bad_alloc reading the recorded recipe: " << e.what() << std::endl;
        resultCode = RC_OUT_OF_MEMORY;
        return ps::toHostResult(resultCode);
    } catch (const std::exception& e) {
        const std::string why = failureText(e);
        HM_LOG(PLUGIN_EMERGENCY, "the recorded recipe cannot be read: ", why);
        std::cerr << "the recorded recipe cannot be read: " << why << std::endl;
        if (showDialog)
            tellUser(isHostRefusal(e) ? "Sorry! The host refused to hand over the recipe recorded for this step (" + why +
                                            "). The step itself is sound: try it again, or restart the host."
                                      : "Sorry! The recipe recorded for this step cannot be read (" + why + ").");
        resultCode = RC_RENDER_FAILED;
        return ps::toHostResult(resultCode);
    }

    // A replay of a step that holds no recipe has nothing to render: answered as done,
    // the host would record the unchanged picture as that step.
    if (!showDialog && !heldRecipe && fr->holdsDescriptor()) {
        const char* const why = "the recorded step holds no recipe object under \"ovoB\": nothing to replay";
        HM_LOG(PLUGIN_EMERGENCY, why);
        std::cerr << why << std::endl;
        resultCode = RC_RENDER_FAILED;
        return ps::toHostResult(resultCode);
    }

    bool rendered = false;
    try {
        const ColorMode mode = fr->depth == 16 ? ColorModeRGB16() : ColorModeRGB8();
        if (fr->depth != 8 && fr->depth != 16)
            throw std::runtime_error("a document of " + std::to_string(fr->depth) + " bits per sample");
        const std::int64_t rowBytes = std::int64_t(width) * mode.bytesPerPixel;
        const ReturnCode inputRefused =
            refusedArea(inAdvanced, fr->inData, fr->inRowBytes, rowBytes, "input", showDialog);
        if (inputRefused != RC_DONE) {
            resultCode = inputRefused;
        } else {
            ImagePtr input = wrapHostBuffer(fr->inData, fr->inRowBytes, width, height, mode);
            HM_LOG(PLUGIN_INFO, "in: ", input->bounds(), " @", formatPointer(input.get()));
            if (showDialog)
                runFull(input, recipe, fr);
            if (!showDialog || resultCode == RC_DONE) {
                HM_LOG(PLUGIN_EMERGENCY, "outData (1) ", formatPointer(fr->outData));
                fr->setOutPlanes(0, 2);
                fr->setOutRect(area);
                fr->setOutputPadding(padding);
                const HostErr outAdvanced = advance(fr);
                HM_LOG(PLUGIN_EMERGENCY, "outData (2) ", formatPointer(fr->outData));
                const ReturnCode outputRefused =
                    refusedArea(outAdvanced, fr->outData, fr->outRowBytes, rowBytes, "output", showDialog);
                if (outputRefused != RC_DONE) {
                    resultCode = outputRefused;
                } else {
                    ImagePtr output = wrapHostBuffer(fr->outData, fr->outRowBytes, width, height, mode);
                    HM_LOG(PLUGIN_INFO, "out: ", output->bounds(), " @", formatPointer(output.get()));
                    runQuietly(input, output, recipe, fr);
                    rendered = resultCode == RC_DONE;
                }
            }
        }
    } catch (const std::bad_alloc& e) {
        HM_LOG(PLUGIN_EMERGENCY, "bad_alloc EXCEPTION: ", e.what());
        std::cerr << "bad_alloc EXCEPTION: " << e.what() << std::endl;
        resultCode = RC_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        HM_LOG(PLUGIN_EMERGENCY, "EXCEPTION: ", e.what());
        logging::MyBackEnd::dumpIfRecorded();
        std::cerr << "EXCEPTION: " << e.what() << std::endl;
        if (dynamic_cast<const ToldError*>(&e) != nullptr)
            ps::FilterToldMark::set();
        else if (showDialog)
            tellUser(e.what());
        // An error is a failure, whatever the code was before (the user's accept or
        // the starting "cancelled"); a window's panic for lack of memory stays that.
        if (resultCode != RC_OUT_OF_MEMORY)
            resultCode = RC_RENDER_FAILED;
    }

    // Only a call that rendered records, and only what it rendered: the editor's recipe
    // or the recorded one.  Without either (no recipe recorded, no editor) there is
    // nothing to record.
    // A step that cannot be recorded fails the call and leaves the step recorded before:
    // answered as done, the host would replay another picture than this one.
    if (rendered && (showDialog || heldRecipe)) {
        try {
            fr->writeRecipeDescriptor(recipe);
        } catch (const std::bad_alloc& e) {
            HM_LOG(PLUGIN_EMERGENCY, "bad_alloc recording the recipe: ", e.what());
            std::cerr << "bad_alloc recording the recipe: " << e.what() << std::endl;
            resultCode = RC_OUT_OF_MEMORY;
        } catch (const std::exception& e) {
            const std::string why = failureText(e);
            HM_LOG(PLUGIN_EMERGENCY, "the recipe cannot be recorded: ", why);
            std::cerr << "the recipe cannot be recorded: " << why << std::endl;
            if (showDialog)
                tellUser(isHostRefusal(e) ? "Sorry! The host refused to record the recipe for this step (" + why +
                                                "). Try the filter again, or restart the host."
                                          : "Sorry! The recipe cannot be recorded for this step (" + why + ").");
            resultCode = RC_RENDER_FAILED;
        }
    } else
        HM_LOG(PLUGIN_INFO, "doStart: nothing recorded");
    HM_LOG(PLUGIN_INFO, "doStart: done ", resultCode);
    return ps::toHostResult(resultCode);
}

std::int16_t MyPlugin::doContinue(ps::EnhancedFilterRecord* fr)
{
    const HostRect32 none{0, 0, 0, 0};
    fr->setInRect(none);
    fr->setOutRect(none);
    fr->setMaskRect(none);
    return 0;
}

std::int16_t MyPlugin::doFinish(ps::EnhancedFilterRecord*)
{
    HM_LOG(PLUGIN_NOTICE, "plugin finished");
    return ps::toHostResult(resultCode);
}

std::int16_t MyPlugin::doUnknownSelector(std::int16_t selector, ps::EnhancedFilterRecord*)
{
    HM_LOG(PLUGIN_EMERGENCY, "unknown selector ", selector);
    std::cerr << "unknown selector (" << selector << ")" << std::endl;
    return 0;
}

EnginePtr MyPlugin::makeEngine()
{
    // The run's tiles come from the host, and the host blocks the engine returns are
    // kept for its next tiles until the run ends.
    if (PhotoshopBufferAllocator* host = hostPool(pool)) {
        host->resumeMarshalling();
        host->keepFreedBlocks(true);
    }
    EnginePtr engine = OrvaneEngineFactory::makeEngine(PathHelper::narrow(paths.sharedStyletsDir), pool, -1);
    OrvaneEngineFactory::loadAllStylets(*engine, PathHelper::narrow(paths.userStyletsDir),
                                        OrvaneEngineFactory::Folder::User);
    return engine;
}

void MyPlugin::endEngine(Engine& engine, const char* run)
{
    // From here on nothing waits for this thread to serve a host block; the kept blocks
    // are back with the host.
    if (PhotoshopBufferAllocator* host = hostPool(pool))
        host->stopMarshalling();
    engine.cancelAll();
    if (engine.outstandingSubmissions() > 0) {
        QEventLoop loop;
        QTimer poll;
        const QDeadlineTimer deadline(kEngineWaitLimitMs);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            const int n = engine.outstandingSubmissions();
            if (n == 0 || deadline.hasExpired()) {
                loop.quit();
                return;
            }
            HM_LOG(PLUGIN_ALERT, "QApplication::processEvents due to ", n, " outstanding submissions");
        });
        poll.start(5);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (const int n = engine.outstandingSubmissions(); n > 0)
            HM_LOG(PLUGIN_EMERGENCY, run, ": ", n, " submissions still outstanding after ", kEngineWaitLimitMs,
                   " ms, shutting the engine down");
    }
    HM_LOG(PLUGIN_INFO, "engine shutdownNow");
    engine.shutdownNow();
    HM_LOG(PLUGIN_INFO, "engine shutdownNow done");
}

void MyPlugin::runFull(const ImagePtr& input, std::string& recipe, ps::EnhancedFilterRecord* fr)
{
    HM_LOG(PLUGIN_INFO, "runFull \"", util::escapeControlChars(recipe), "\"");
    OrvaneApp& application = *app;
    application.setPaths(paths);
    const EnginePtr engine = makeEngine();
    try {
        const std::vector<std::uint8_t> profile = fr->documentIccProfile();
        const WindowGuard<MainWindow> window{new MainWindow(&resultCode, engine, profile, paths, input->colorMode())};
        const MarshallingStop stop{hostPool(pool)};
        window->setInsideHost(true);
        window->setWindowTitle(QStringLiteral("Orvane \u00B7 v") + QString::fromUtf8(clientVersion));
        const HostPoint32 size = fr->imageSize32();
        window->addInputImage(input, size.h, size.v, fr->documentTitle());
        window->setRecipeString(&recipe);
        QObject::connect(&application, &OrvaneApp::panicking, window.get(), &MainWindow::panicking);
        // Gone before the window: an editor closed on an error quits no loop, since a quit
        // with none running would end the next one at once (the box telling the error).
        const ConnectionGuard quitOnClose{QObject::connect(&application, &QGuiApplication::lastWindowClosed,
                                                           &application, &QCoreApplication::quit)};

        window->makeVisible();
        // The editor may close while it starts: an answer or a panic inside the loop of
        // a notice it shows.  No quit reaches a loop that was not running, so this one
        // would wait for a close that has already been.
        if (window && !window->closing()) {
            HM_LOG(PLUGIN_INFO, "calling app->exec()");
            QApplication::exec();
        } else {
            HM_LOG(PLUGIN_EMERGENCY, "runFull: the editor closed while it started");
        }
        HM_LOG(PLUGIN_INFO, "app->exec() returned ", resultCode);
        processEventsOnce("runFull");
        QObject::disconnect(&application, nullptr, &application, nullptr);
        if (window)
            QObject::disconnect(&application, nullptr, window.get(), nullptr);

        if (application.priorException()) {
            HM_LOG(PLUGIN_EMERGENCY, "runFull caught an exception, exiting");
            std::cerr << "runFull caught an exception, exiting" << std::endl;
            throw ToldError("runFull caught an exception: exiting");
        }
        endEngine(*engine, "runFull");
        processEventsOnce("runFull 2");
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        HM_LOG(PLUGIN_INFO, "runFull done");
    } catch (...) {
        endEngine(*engine, "runFull");
        throw;
    }
}

void MyPlugin::runQuietly(const ImagePtr& input, const ImagePtr& output, std::string& recipe,
                          ps::EnhancedFilterRecord*)
{
    HM_LOG(PLUGIN_INFO, "runQuietly \"", util::escapeControlChars(recipe), "\"");
    OrvaneApp& application = *app;
    const EnginePtr engine = makeEngine();
    try {
        const RecipePackagePtr package =
            RecipePackage::loadFromString(recipe, engine, RecipePackage::Origin::RecordedStep);
        recipe = RecipePackage::namedAsInstalled(recipe, *engine);
        const RecipePackagePtr shown = package->attributesApplied();
        ReturnCode code = RC_CANCELLED;
        const WindowGuard<SilentWindow> window{new SilentWindow(engine, &code, input, output, shown)};
        const MarshallingStop stop{hostPool(pool)};
        QObject::connect(window.get(), &SilentWindow::finished, &application, &QCoreApplication::quit);
        HM_LOG(PLUGIN_INFO, "calling app->exec()");
        QApplication::exec();
        // The window answers 0 as long as nothing failed; only a finished render is a
        // success.
        if (code == RC_DONE && !(window && window->renderFinished()))
            code = RC_RENDER_FAILED;
        resultCode = code;
        HM_LOG(PLUGIN_INFO, "app->exec() returned ", resultCode);
        if (application.priorException()) {
            HM_LOG(PLUGIN_EMERGENCY, "runQuietly caught an exception, exiting");
            throw std::runtime_error("runQuietly caught an exception, exiting");
        }
        processEventsOnce("runQuietly");
        QObject::disconnect(&application, nullptr, &application, nullptr);
        endEngine(*engine, "runQuietly");
        processEventsOnce("runQuietly 2");
        HM_LOG(PLUGIN_INFO, "runQuietly done");
    } catch (...) {
        endEngine(*engine, "runQuietly");
        throw;
    }
}

ps::FilterPlugin* MyFilterFactory::create(HostFilterRecord*) { return new MyPlugin("Orvane"); }

std::int16_t MyFilterFactory::about(HostAboutRecord* record) { return doAbout(record); }

std::int16_t doAbout(HostAboutRecord* record)
{
    HM_LOG(PLUGIN_INFO, "doAbout: ", formatPointer(record != nullptr ? record->sSPBasic : nullptr));
    refuseSecondApplication();
    static int argc = 1;
    OrvaneApp application(argc, theArguments);
    {
        // A logging file the box cannot read is one it would write back without what it
        // could not read: the box stays shut, and the user who asked for it reads why.
        std::unique_ptr<HMAboutBox> made;
        try {
            made = std::make_unique<HMAboutBox>();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            try {
                showBox(QString::fromStdString("Sorry! The about box cannot open. " + std::string(e.what())));
            } catch (const std::exception& shown) {
                std::cerr << "the message could not be shown: " << shown.what() << std::endl;
            }
            return HOST_PARAM_ERR;
        }
        HMAboutBox& box = *made;
        box.show();
        QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
        QApplication::exec();
        processEventsOnce("doAbout");
        if (const std::string failed = box.saveLogging(); !failed.empty()) {
            std::cerr << failed << std::endl;
            try {
                showBox(QString::fromStdString("Sorry! " + failed));
            } catch (const std::exception& e) {
                std::cerr << "the message could not be shown: " << e.what() << std::endl;
            }
        }
    }
    return 0;
}

void QAppCleanupFull() { HM_LOG(PLUGIN_EMERGENCY, "QAppCleanupFull"); }

} // namespace hm

// hm-bench render-window --stylets DIR --recipe FILE.ovs --in IMAGE [--workers N]
// [--cancel-after MS]: the editor's full-size render under its progress window
// (SilentWindow, offscreen), against the recipe bench's render of the same file in the
// same engine.
//
// Three pairs of runs, each a window render and a plain render (FullSizeRender, as
// `hm-bench recipe` renders), medians printed: render_ms (window built to finished()),
// vs_recipe (window over plain), gui_max_gap_ms (the largest gap between ticks of a
// 5 ms timer on the GUI thread while the window runs), pool_peak_ratio (the pixel
// pool's peak during the window run over the input's bytes; the input and the output
// are both in the pool).  With --cancel-after MS the window's Cancel is pressed MS
// after the window was built, and cancel_ms is the time from the press until the
// engine is idle.

#include "RecipeRun.h"

#include "orvane/gui/qt/SilentWindow.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "util/qt/HMProgressBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace hm::bench {

namespace {

const char* const kUsage = "usage: hm-bench render-window --stylets DIR --recipe FILE.ovs --in IMAGE [--workers N] "
                           "[--cancel-after MS]";

struct WindowRun {
    double renderMs = 0;
    double maxGapMs = 0;
    double peakRatio = 0;
    double cancelMs = -1;
    ReturnCode code = 0;
};

// Waits (up to a second) until the pool holds no more than `pages`: the worker that ran
// the previous render may still be letting its job, and with it that render's result,
// go, which must not count in the next run's peak.
void awaitPoolAtMost(const MallocBufferAllocator& pool, std::int64_t pages)
{
    for (int ms = 0; ms < 1000 && pool.pagesInUse.load() > pages; ++ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WindowRun runWindow(RecipeRun& run, std::int64_t inputPages, int cancelAfterMs)
{
    WindowRun result;
    awaitPoolAtMost(*run.pool, inputPages);
    const ImagePtr output = makeBackedImage(*run.pool, run.input->bounds(), run.input->colorMode(), {1, 1});
    run.pool->peakPages.store(run.pool->pagesInUse.load());
    run.engine->rejectAllNewSubmissions(false);

    QElapsedTimer beat;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        result.maxGapMs = std::max(result.maxGapMs, beat.nsecsElapsed() / 1e6);
        beat.restart();
    });

    const auto start = std::chrono::steady_clock::now();
    SilentWindow window(run.engine, &result.code, run.input, output, run.recipe);
    QEventLoop loop;
    QObject::connect(&window, &SilentWindow::finished, &loop, &QEventLoop::quit);
    QTimer cancel;
    if (cancelAfterMs > 0) {
        cancel.setSingleShot(true);
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            const auto pressed = std::chrono::steady_clock::now();
            window.dialog()->cancelButton->click();
            // The click returns once the close has waited for the engine to be idle.
            result.cancelMs = msSince(pressed);
        });
        cancel.start(cancelAfterMs);
    }
    beat.start();
    heartbeat.start(5);
    loop.exec();
    heartbeat.stop();
    result.renderMs = msSince(start);
    const double inputBytes = double(run.input->bounds().width()) * run.input->bounds().height() *
                              run.input->colorMode().bytesPerPixel;
    result.peakRatio = double(run.pool->peakPages.load()) * MallocBufferAllocator::kPageSize / inputBytes;
    if (cancelAfterMs <= 0 && (result.code != 0 || !window.renderFinished()))
        throw std::runtime_error("the window's render ended with code " + std::to_string(result.code));
    return result;
}

double plainRenderMs(RecipeRun& run)
{
    run.engine->rejectAllNewSubmissions(false);
    const auto start = std::chrono::steady_clock::now();
    FullSizeRender::render(*run.engine, *run.recipe, run.input);
    return msSince(start);
}

int renderWindowCommand(const Args& args)
{
    auto options = benchOptions(args, {"--stylets", "--recipe", "--in", "--workers", "--cancel-after"},
                                {"--stylets", "--recipe", "--in"}, kUsage);
    const int workers = options.count("--workers") ? workerCount(options["--workers"], kUsage) : 0;
    const int cancelAfter =
        options.count("--cancel-after") ? positiveCount(options["--cancel-after"], "--cancel-after", kUsage) : 0;

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "hm-bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    RecipeRun run = loadRecipeRun("render-window", options["--stylets"], options["--recipe"], options["--in"], workers);
    const std::int64_t inputPages = run.pool->pagesInUse.load();
    std::vector<double> windowMs, ratios, gaps, peaks, cancels;
    for (int pair = 0; pair < 3; ++pair) {
        const WindowRun w = runWindow(run, inputPages, cancelAfter);
        const double plain = plainRenderMs(run);
        windowMs.push_back(w.renderMs);
        ratios.push_back(w.renderMs / plain);
        gaps.push_back(w.maxGapMs);
        peaks.push_back(w.peakRatio);
        if (cancelAfter > 0)
            cancels.push_back(w.cancelMs);
    }
    run.input.reset();
    run.engine->shutdownNow();

    print("render_ms", median(windowMs), "ms");
    if (cancelAfter <= 0)
        print("vs_recipe", median(ratios), "x");
    print("gui_max_gap_ms", median(gaps), "ms");
    print("pool_peak_ratio", median(peaks), "x");
    if (cancelAfter > 0)
        print("cancel_ms", median(cancels), "ms");
    return 0;
}

const Register reg("render-window", renderWindowCommand);

} // namespace

} // namespace hm::bench

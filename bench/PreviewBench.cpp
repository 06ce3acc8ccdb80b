// hm-bench preview --stylets DIR --recipe FILE.ovs --in IMAGE [--workers N] [--pane WxH]
// [--mode fit|full] [--changes N]: the main window opened offscreen as the standalone
// editor opens it (stylets of DIR, the image decoded, the recipe as the starting text),
// its preview area sized so that the picture is fitted into WxH (1600 x 1000), then
// the first knob of the recipe editor moved through its row widget's slider in bursts
// (a step every 16 ms, eight steps, then the hand pauses until the preview has caught
// up), N steps (120) in all, then one undo.
//
// Figures: open_ms (from the window's construction to the first preview painted),
// knob_p50_ms and knob_p95_ms (from each commit's knobsChanged() to the preview painted
// with no render left running), settle_ms (from the last slider step to that, the
// 200 ms commit delay included), thumbs_settle_ms (from the last slider step until the
// engine is idle, the library's thumbnails included), gui_max_gap_ms (the longest gap
// of a 5 ms heartbeat timer while the knob moves), undo_ms (Ctrl+Z to the preview
// painted), peak_rss_mb (the process's peak), rss_ratio (the peak less the resident
// memory at the start, over the decoded image's bytes), rss_growth_mb (resident
// memory after the last step less after the 20th) and pool_peak_mb (the pixel pool's
// most pages in use at once).
//
// Settings and files go to a temporary HM_HOME (with the build's asset folder) unless
// one is set.

#include "Bench.h"
#include "OffscreenApp.h"
#include "RecipeRun.h"

#include "orvane/gui/qt/HMParamItem.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/MainWindow.h"
#include "orvane/gui/qt/PreviewGlues.h"
#include "orvane/gui/qt/StyletView.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/readWholeFile.h"

#include <boost/make_shared.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace hm::bench {

namespace {

const char* const kUsage = "usage: hm-bench preview --stylets DIR --recipe FILE.ovs --in IMAGE [--workers N] "
                           "[--pane WxH] [--mode fit|full] [--changes N]";

using Clock = std::chrono::steady_clock;

constexpr int kStepMs = 16;
constexpr int kBurst = 8;

// Turns the event loop for ms milliseconds.
void turn(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Turns the event loop until done() holds; false after the guard.
template <class Done>
bool turnUntil(Done done, int guardMs = 60000)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(guardMs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// The moments a request ends: the first picture the after pane is given once no
// preview render runs any more.
class PaintClock : public QObject {
public:
    PaintClock(MainWindow& window) : window_(window)
    {
        connect(window.afterPane(), &ImageDisplay::pictureSet, this, [this](bool unprocessed) {
            if (!unprocessed && armed_ && !window_.rendering()) {
                armed_ = false;
                painted_ = Clock::now();
            }
        });
    }
    // From now on (after the request was made) the next such picture counts.
    void arm()
    {
        armed_ = true;
        painted_.reset();
    }
    // Forgets the last moment until the next arm.
    void reset()
    {
        armed_ = false;
        painted_.reset();
    }
    bool painted() const { return painted_.has_value(); }
    double msFrom(Clock::time_point start) const
    {
        return std::chrono::duration<double, std::milli>(*painted_ - start).count();
    }

private:
    MainWindow& window_;
    bool armed_ = false;
    std::optional<Clock::time_point> painted_;
};

int previewCommand(const Args& args)
{
    const auto options = benchOptions(args, {"--stylets", "--recipe", "--in", "--workers", "--pane", "--mode", "--changes"},
                                      {"--stylets", "--recipe", "--in"}, kUsage);
    auto value = [&](const char* key, const char* fallback) {
        const auto it = options.find(key);
        return it == options.end() ? std::string(fallback) : it->second;
    };
    const int workers = options.count("--workers") ? workerCount(options.at("--workers"), kUsage) : 0;
    const int changes = positiveCount(value("--changes", "120"), "--changes", kUsage);
    const std::string mode = value("--mode", "fit");
    const auto [paneWidth, paneHeight] = pictureSize(value("--pane", "1600x1000"), "--pane");
    if (mode != "fit" && mode != "full")
        throw std::invalid_argument(kUsage);

    std::filesystem::path home;
    if (!std::getenv("HM_HOME")) {
        home = std::filesystem::temp_directory_path() / ("hm-bench-preview-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        setenv("HM_HOME", home.c_str(), 1);
        // The window's pictures: the asset folder the build draws beside the bench.
        const std::filesystem::path assets = "opt/Hollowmere/Support Files/assets";
        const std::filesystem::path built =
            std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "gallery-home" / assets;
        if (std::filesystem::exists(built)) {
            std::filesystem::create_directories((home / assets).parent_path());
            std::filesystem::create_directory_symlink(built, home / assets);
        }
    }
    const double rssStart = procStatusMb("VmRSS");
    {
        OffscreenApp app;
        (*app).setPaths(PathHelper());
        const auto pool = boost::make_shared<MallocBufferAllocator>();
        std::vector<FailedStyletFile> failed;
        EnginePtr engine = OrvaneEngineFactory::makeEngine(value("--stylets", ""), pool, workers, &failed);
        for (const FailedStyletFile& f : failed)
            std::cerr << "preview: left out " << f.path << "\n";
        ImagePtr input = FullSizeRender::imageFromFile(*engine, value("--in", ""));
        const Rect bounds = input->bounds();
        const double decodedMb = double(bounds.width() * bounds.height() * input->colorMode().bytesPerPixel) /
                                 (1024.0 * 1024.0);
        std::string recipeText = util::readWholeFile(value("--recipe", ""));

        ReturnCode code = RC_CANCELLED;
        const Clock::time_point openStart = Clock::now();
        auto window = std::make_unique<MainWindow>(&code, engine, input->getICCProfile(), PathHelper(),
                                                   input->colorMode());
        window->addInputImage(input, int(bounds.width()), int(bounds.height()), value("--in", ""));
        window->setRecipeString(&recipeText);
        PaintClock clock(*window);
        clock.arm();
        window->makeVisible();
        // The after area, less the fitting margin of 54, is the requested pane.
        auto* area = qobject_cast<QScrollArea*>(window->afterPane()->parentWidget()->parentWidget());
        for (int i = 0; i < 3; ++i) {
            const QSize want(paneWidth + 54, paneHeight + 54);
            window->resize(window->size() + (want - area->size()));
            turn(10);
        }
        if (!turnUntil([&] { return clock.painted(); }))
            throw std::runtime_error("preview: no first preview");
        const double openMs = clock.msFrom(openStart);
        auto idle = [&] { return engine->outstandingSubmissions() == 0 && window->watcher()->outstanding() == 0; };
        turnUntil(idle);
        if (mode == "full") {
            clock.arm();
            window->zoomPreviewIn();
            turnUntil([&] { return clock.painted() && idle(); });
        }
        turn(300);
        turnUntil(idle);

        QSlider* slider = nullptr;
        if (StyletView* view = window->recipeStyletView())
            for (HMParamItem* row : view->findChildren<HMParamItem*>())
                if (row->isVisible() && row->slider->maximum() > row->slider->minimum()) {
                    slider = row->slider;
                    break;
                }
        if (!slider)
            throw std::runtime_error("preview: the recipe editor shows no knob");

        Clock::time_point commit;
        QObject::connect(window->recipeStyletView(), &StyletView::knobsChanged, &clock, [&] {
            commit = Clock::now();
            clock.reset();
        });
        // After the window's own slots have made the request.
        QObject::connect(window->recipeStyletView(), &StyletView::knobsChanged, &clock, [&] { clock.arm(); },
                         Qt::QueuedConnection);

        Clock::time_point beat = Clock::now();
        double maxGap = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            maxGap = std::max(maxGap, std::chrono::duration<double, std::milli>(now - beat).count());
            beat = now;
        });
        beat = Clock::now();
        heartbeat.start(5);

        std::vector<double> knobMs;
        double rssAt20 = 0;
        double settleMs = 0, thumbsSettleMs = 0;
        int v = slider->value();
        int direction = v < slider->maximum() ? 1 : -1;
        for (int step = 1; step <= changes; ++step) {
            if (v + direction > slider->maximum() || v + direction < slider->minimum())
                direction = -direction;
            v += direction;
            slider->setValue(v);
            const Clock::time_point last = Clock::now();
            turn(kStepMs);
            if (step == 20)
                rssAt20 = procStatusMb("VmRSS");
            if (step % kBurst == 0 || step == changes) {
                // The hand pauses: the commit comes 200 ms after the last step.
                if (!turnUntil([&] { return commit > last && clock.painted(); }, 20000))
                    throw std::runtime_error("preview: a knob change never reached the preview");
                knobMs.push_back(clock.msFrom(commit));
                if (step == changes) {
                    settleMs = clock.msFrom(last);
                    turnUntil(idle);
                    thumbsSettleMs = msSince(last);
                }
            }
        }
        heartbeat.stop();
        const double rssGrowth = procStatusMb("VmRSS") - rssAt20;

        turnUntil(idle);
        turn(300);
        clock.arm();
        const Clock::time_point undoStart = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::sendEvent(window.get(), &press);
        QCoreApplication::sendEvent(window.get(), &release);
        const bool undone = turnUntil([&] { return clock.painted(); }, 20000);
        const double undoMs = undone ? clock.msFrom(undoStart) : -1;

        const double peak = procStatusMb("VmHWM");
        window->close();
        turnUntil(idle);
        window.reset();
        input.reset();
        engine->shutdownNow();

        print("open_ms", openMs, "ms");
        print("knob_p50_ms", percentile(knobMs, 0.5), "ms");
        print("knob_p95_ms", percentile(knobMs, 0.95), "ms");
        print("settle_ms", settleMs, "ms");
        print("thumbs_settle_ms", thumbsSettleMs, "ms");
        print("gui_max_gap_ms", maxGap, "ms");
        print("undo_ms", undoMs, "ms");
        print("peak_rss_mb", peak, "MB");
        print("rss_ratio", (peak - rssStart) / decodedMb, "");
        print("rss_growth_mb", rssGrowth, "MB");
        print("pool_peak_mb", double(pool->peakPages.load()) * MallocBufferAllocator::kPageSize / (1 << 20), "MB");
    }
    if (!home.empty())
        std::filesystem::remove_all(home);
    return 0;
}

const Register registerPreview("preview", previewCommand);

} // namespace

} // namespace hm::bench

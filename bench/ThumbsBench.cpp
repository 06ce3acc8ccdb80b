// hm-bench thumbs --stylets DIR --in IMAGE [--make N] [--workers N] [--thumb S]: the
// stylet library's thumbnail canvas (1000 x 800, offscreen), built as the editor builds
// it over the stylets of DIR (plus N generated ones with --make), given the image
// fitted to 1600 x 1000 as the preview would hand it on, at slider value S (40).
//
// Five rounds each, medians printed: thumbs (items), visible_ms (from the picture until
// every visible cell has its thumbnail), all_ms (until every item has), cancel_ms (a
// second picture given as the first thumbnail of a render arrives, until no job of the
// first runs any more), stale_done (jobs of the first picture that finished after the
// second came), paint_ms (a full repaint of the viewport, median of 50) and, once,
// pool_leak_bytes (what the pixel pool still holds once the canvas closed and went,
// the pictures were let go and the engine stopped).

#include "Bench.h"
#include "OffscreenApp.h"
#include "RecipeRun.h"
#include "orvane/ThumbnailLibraryFixture.h"

#include "orvane/gui/qt/GlueReceiver.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailGlues.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/NodeGraph.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/Scale.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>

#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

namespace hm::bench {

namespace {

const char* const kUsage =
    "usage: hm-bench thumbs --stylets DIR --in IMAGE [--make N] [--workers N] [--thumb S]";

using Clock = std::chrono::steady_clock;

// Tells, per thumbnail job, the picture it belongs to and when it ended.
struct TimingWatcher : TaskWatcher {
    void taskSubmitted(Engine::TaskPtr task) override
    {
        if (dynamic_cast<ThumbIndexGlue*>(static_cast<QObject*>(task->watcherContext()))) {
            std::lock_guard lock(mutex);
            generationOf[task.get()] = generation;
            ++submittedNow;
        }
        TaskWatcher::taskSubmitted(task);
    }
    void taskDone(Engine::TaskPtr task) override
    {
        ended(task, true);
        TaskWatcher::taskDone(task);
    }
    void taskCancelled(Engine::TaskPtr task) override
    {
        ended(task, false);
        TaskWatcher::taskCancelled(task);
    }
    void ended(const Engine::TaskPtr& task, bool done)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex);
        const auto it = generationOf.find(task.get());
        if (it == generationOf.end())
            return;
        if (it->second == staleGeneration && now > secondPicture) {
            lastStaleEnd = std::max(lastStaleEnd, now);
            staleDone += done;
        }
        generationOf.erase(it);
    }
    // A second picture comes now: every job submitted so far is stale.
    void markStale()
    {
        std::lock_guard lock(mutex);
        staleGeneration = generation++;
        submittedNow = 0;
        secondPicture = Clock::now();
        lastStaleEnd = secondPicture;
        staleDone = 0;
    }

    std::mutex mutex;
    std::map<const void*, int> generationOf;
    int generation = 0;
    int staleGeneration = -1;
    Clock::time_point secondPicture;
    Clock::time_point lastStaleEnd;
    int staleDone = 0;
    // Thumbnail jobs submitted since the last markStale.
    int submittedNow = 0;
};

// Runs the job at once and waits for it.
ImagePtr runJob(Engine& engine, const PixelNodePtr& root, const std::string& name, const ImagePtr& result)
{
    const auto task = boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>(name, root),
                                                          engine.newGraphRunnerContext());
    task->setResultImage(result);
    const auto submission = engine.submit(task);
    if (!submission)
        throw std::runtime_error("the engine refused the job " + name);
    submission->awaitInvoke();
    return task->getResultImage();
}

// The picture within 1600 x 1000, its aspect kept, as the preview shows it.
ImagePtr fitForPreview(Engine& engine, const ImagePtr& full)
{
    const double w = double(full->bounds().width()), h = double(full->bounds().height());
    const double f = std::min({1.0, 1600 / w, 1000 / h});
    const int pw = std::max(1, int(w * f + 0.5)), ph = std::max(1, int(h * f + 0.5));
    const auto scale = boost::make_shared<Scale>(ScaleParams{"preview", pw, ph}, boost::make_shared<ImageNode>(full));
    return runJob(engine, scale, "Preview", Image::createAtOrigin(engine.pixelPool(), {pw, ph}, full->colorMode()));
}

struct Round {
    double visibleMs = 0;
    double allMs = 0;
};

int thumbsCommand(const Args& args)
{
    auto options =
        benchOptions(args, {"--stylets", "--in", "--make", "--workers", "--thumb"}, {"--stylets", "--in"}, kUsage);
    const int make = options.count("--make") ? positiveCount(options["--make"], "--make", kUsage) : 0;
    const int workers = options.count("--workers") ? workerCount(options["--workers"], kUsage) : 0;
    const int thumb = options.count("--thumb") ? positiveCount(options["--thumb"], "--thumb", kUsage) : 40;
    if (!std::filesystem::is_directory(options["--stylets"]))
        throw std::runtime_error("no stylet folder " + options["--stylets"]);

    // Settings and the categories file go to a home of the bench's own.
    char pattern[] = "/tmp/hm-bench-thumbs-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make a scratch folder");
    const std::filesystem::path scratch(pattern);
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } cleanup{scratch};
    setenv("HM_HOME", (scratch / "home").c_str(), 1);
    std::filesystem::create_directories(scratch / "home");
    std::filesystem::create_directories(scratch / "assets");
    OffscreenApp app;
    test::useBadgeAssets((scratch / "assets").string());

    const auto pool = makeMallocBufferAllocator();
    std::vector<FailedStyletFile> failed;
    EnginePtr engine = OrvaneEngineFactory::makeEngine(options["--stylets"], pool, workers, &failed);
    if (make > 0) {
        makeStyletFiles((scratch / "generated").string(), make);
        const auto more = OrvaneEngineFactory::loadAllStylets(*engine, (scratch / "generated").string(),
                                                              OrvaneEngineFactory::Folder::User);
        failed.insert(failed.end(), more.begin(), more.end());
    }
    for (const FailedStyletFile& f : failed)
        std::fprintf(stderr, "hm-bench thumbs: stylet file %s left out: %s\n", f.path.c_str(), f.message.c_str());

    ImagePtr full = FullSizeRender::imageFromFile(*engine, options["--in"]);
    const int fullWidth = int(full->bounds().width()), fullHeight = int(full->bounds().height());
    ImagePtr preview = fitForPreview(*engine, full);
    full.reset();
    const cmsHTRANSFORM transform = getTransform({}, preview->colorMode() == ColorModeRGB16() ? 16 : 8);

    const auto watcher = boost::make_shared<TimingWatcher>();
    auto receiver = std::make_unique<GlueReceiver>(engine, watcher);
    auto library = test::makeStyletLibrary(engine, PathHelper());
    ThumbnailCanvasModel& model = *library->categorizedModel();
    auto canvas = std::make_unique<ThumbnailCanvas>(engine, pool.get(), nullptr, transform);
    canvas->setThumbnailStructure(library.get());
    canvas->setImageSize(fullWidth, fullHeight);
    canvas->setThumbnailSize(thumb);
    canvas->resize(1000, 800);
    canvas->show();
    QCoreApplication::processEvents();

    // Thumbnails stored since the last reset, all and visible.
    int stored = 0, visibleStored = 0;
    QSet<QPersistentModelIndex> visible;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& index, const QModelIndex&, const QList<int>& roles) {
                         if (!roles.isEmpty() && !roles.contains(Qt::DecorationRole))
                             return;
                         ++stored;
                         visibleStored += visible.contains(index);
                     });
    const auto waitUntil = [&](auto done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    const auto proxy = static_cast<const QAbstractProxyModel*>(canvas->model());
    const int count = model.count();

    std::vector<double> visibleMs, allMs, cancelMs, stale, paintMs;
    for (int round = 0; round < 5; ++round) {
        stored = visibleStored = 0;
        const Clock::time_point start = Clock::now();
        canvas->resizeImageForThumbnails(preview);
        // The layout is known once the canvas has its picture.
        visible.clear();
        const QRect view = canvas->viewport()->rect();
        for (int n = 0; n < count; ++n) {
            const QModelIndex shown = proxy->mapFromSource(model.indexForRow(n));
            if (shown.isValid() && canvas->visualRect(shown).intersects(view))
                visible.insert(model.indexForRow(n));
        }
        waitUntil([&] { return visibleStored >= visible.size(); });
        visibleMs.push_back(msSince(start));
        waitUntil([&] { return stored >= count && watcher->outstanding() == 0; });
        allMs.push_back(msSince(start));
    }
    for (int round = 0; round < 5; ++round) {
        stored = 0;
        canvas->resizeImageForThumbnails(preview);
        waitUntil([&] { return stored > 0; });
        watcher->markStale();
        canvas->resizeImageForThumbnails(preview);
        waitUntil([&] {
            std::lock_guard lock(watcher->mutex);
            return watcher->submittedNow >= count && engine->outstandingSubmissions() == 0 &&
                   watcher->outstanding() == 0;
        });
        std::lock_guard lock(watcher->mutex);
        cancelMs.push_back(std::chrono::duration<double, std::milli>(watcher->lastStaleEnd - watcher->secondPicture)
                               .count());
        stale.push_back(watcher->staleDone);
    }
    for (int rep = 0; rep < 50; ++rep) {
        const Clock::time_point start = Clock::now();
        canvas->viewport()->repaint();
        paintMs.push_back(msSince(start));
    }

    canvas->close();
    canvas.reset();
    receiver->detach();
    receiver.reset();
    library.reset();
    preview.reset();
    // Workers may still hold the last references of ended jobs until they stop.
    engine->shutdownNow();
    engine.reset();
    const double leak = double(pool->totalBytes());
    if (transform)
        cmsDeleteTransform(transform);

    print("thumbs", count, "");
    print("visible_ms", median(visibleMs), "ms");
    print("all_ms", median(allMs), "ms");
    print("cancel_ms", median(cancelMs), "ms");
    print("stale_done", median(stale), "");
    print("paint_ms", median(paintMs), "ms");
    print("pool_leak_bytes", leak, "bytes");
    return 0;
}

const Register registerThumbs("thumbs", thumbsCommand);

} // namespace

} // namespace hm::bench

// The canvas's thumbnails rendered by a real engine over the repository's stylet
// library, its reports received as the main window will receive them: which jobs go
// first, what a newer picture cancels, what a dry pool skips, what a closed canvas
// leaves in the pool, and the colours of 16-bit samples at full scale.

#include "orvane/gui/qt/ThumbnailCanvas.h"

#include "ThumbnailLibraryFixture.h"
#include "tincture/CountingPixelPool.h"
#include "tincture/EngineHarness.h"
#include "tincture/GraphTestNode.h"
#include "tincture/stylet/StyletFixtures.h"

#include "orvane/gui/qt/GlueReceiver.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailProxyModel.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/OrvaneEngineFactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace hm {
namespace {

// Records, in submission order, which item each thumbnail job is for, and counts the
// scaling jobs' ends.
struct RecordingWatcher : TaskWatcher {
    void taskSubmitted(Engine::TaskPtr task) override
    {
        // Submissions come from the GUI thread, where the glue's index may be read.
        auto* context = static_cast<QObject*>(task->watcherContext());
        if (auto* glue = dynamic_cast<ThumbIndexGlue*>(context))
            submitted.push_back(glue->index());
        else if (dynamic_cast<ResizeForThumbGlue*>(context))
            ++resizesSubmitted;
        TaskWatcher::taskSubmitted(task);
    }
    void taskDone(Engine::TaskPtr task) override
    {
        count(task, resizesDone);
        TaskWatcher::taskDone(task);
    }
    void taskCancelled(Engine::TaskPtr task) override
    {
        count(task, resizesCancelled);
        TaskWatcher::taskCancelled(task);
    }
    void count(const Engine::TaskPtr& task, int& counter)
    {
        if (dynamic_cast<ResizeForThumbGlue*>(static_cast<QObject*>(task->watcherContext()))) {
            std::lock_guard lock(mutex);
            ++counter;
        }
    }
    int resizeEnds(const int& counter)
    {
        std::lock_guard lock(mutex);
        return counter;
    }

    std::vector<QPersistentModelIndex> submitted;
    int resizesSubmitted = 0;
    std::mutex mutex;
    int resizesDone = 0;
    int resizesCancelled = 0;
};

class ThumbnailRenderTest : public ::testing::Test {
protected:
    void SetUp() override { test::useBadgeAssets(assets.dir); }
    void TearDown() override
    {
        closeCanvas();
        input.reset();
        library.reset();
        if (engine)
            engine->shutdownNow();
    }

    void start(const std::string& styletDir, int workers)
    {
        std::vector<FailedStyletFile> failed;
        engine = OrvaneEngineFactory::makeEngine(styletDir, pixels, workers, &failed);
        EXPECT_TRUE(failed.empty());
        receiver = std::make_unique<GlueReceiver>(engine, watcher);
        library = test::makeStyletLibrary(engine, PathHelper());
    }
    void makeCanvas(QSize size, int imageWidth, int imageHeight, cmsHTRANSFORM transform = nullptr)
    {
        canvas = std::make_unique<ThumbnailCanvas>(engine, pixels.get(), nullptr, transform);
        canvas->setThumbnailStructure(library.get());
        canvas->setImageSize(imageWidth, imageHeight);
        canvas->setThumbnailSize(10);
        canvas->resize(size);
        canvas->show();
    }
    void closeCanvas()
    {
        if (canvas)
            canvas->close();
        canvas.reset();
        if (receiver)
            receiver->detach();
        receiver.reset();
    }
    // Turns the event loop until done() holds (at most 20 s).
    void waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(done());
    }
    ThumbnailCanvasModel& model() const { return *library->categorizedModel(); }
    const QAbstractProxyModel& proxy() const { return *static_cast<const QAbstractProxyModel*>(canvas->model()); }
    // Items of the model with a picture.
    int pictured() const
    {
        int n = 0;
        for (int i = 0; i < model().count(); ++i)
            n += model().indexForRow(i).data(Qt::DecorationRole).isValid();
        return n;
    }
    bool allPictured() const { return pictured() == model().count() && watcher->outstanding() == 0; }

    test::ScratchFolder assets;
    boost::shared_ptr<test::CountingPixelPool> pixels = boost::make_shared<test::CountingPixelPool>();
    boost::shared_ptr<RecordingWatcher> watcher = boost::make_shared<RecordingWatcher>();
    EnginePtr engine;
    std::unique_ptr<GlueReceiver> receiver;
    std::unique_ptr<ThumbnailStructure> library;
    std::unique_ptr<ThumbnailCanvas> canvas;
    ImagePtr input;
};

TEST_F(ThumbnailRenderTest, VisibleCellsAreSubmittedFirstThenTheRestInGridOrder)
{
    start(HM_STYLETS_DIR, 4);
    makeCanvas({400, 300}, 300, 200);
    input = Image::createAtOrigin(*pixels, {300, 200}, ColorModeRGB8());
    test::paintPattern(*input, 5);
    canvas->updateThumbnailsToImage(input);
    waitFor([&] { return allPictured(); });
    // Scrolled into the middle, a new picture's visible cells are neither the first
    // nor the last items.
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum() / 2);
    watcher->submitted.clear();
    canvas->updateThumbnailsToImage(input);
    waitFor([&] { return allPictured(); });

    // They are submitted first, in grid order, then the rest in grid order.
    const QRect viewport = canvas->viewport()->rect();
    std::vector<QPersistentModelIndex> expected;
    int visible = 0;
    for (const bool wanted : {true, false})
        for (int n = 0; n < model().count(); ++n) {
            const QModelIndex item = model().indexForRow(n);
            const QModelIndex shown = proxy().mapFromSource(item);
            if ((shown.isValid() && canvas->visualRect(shown).intersects(viewport)) == wanted) {
                expected.emplace_back(item);
                visible += wanted;
            }
        }
    EXPECT_EQ(watcher->submitted, expected);
    EXPECT_GT(visible, 0);
    EXPECT_LT(visible, model().count());
    EXPECT_NE(expected.front(), QPersistentModelIndex(model().indexForRow(0)));
}

TEST_F(ThumbnailRenderTest, ASecondPictureCancelsTheFirstResizeAndOneUpdateFollows)
{
    start(HM_STYLETS_DIR, 1);
    makeCanvas({400, 300}, 300, 200);
    input = Image::createAtOrigin(*pixels, {300, 200}, ColorModeRGB8());
    // The one worker is held, so that both pictures are still queued when the second
    // comes.
    test::Gate gate;
    auto blocker = test::makeTestNode("blocker");
    blocker->ownBounds = Rect{0, 0, 1, 1};
    blocker->onPreflight = [&](auto&&...) { gate.wait(); };
    engine->submit(boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("blocker", blocker),
                                                       engine->newGraphRunnerContext()));
    canvas->resizeImageForThumbnails(input);
    canvas->resizeImageForThumbnails(input);
    gate.open();
    waitFor([&] { return allPictured(); });
    EXPECT_EQ(watcher->resizesSubmitted, 2);
    EXPECT_EQ(watcher->resizeEnds(watcher->resizesCancelled), 1);
    EXPECT_EQ(watcher->resizeEnds(watcher->resizesDone), 1);
    EXPECT_EQ(int(watcher->submitted.size()), model().count());
}

TEST_F(ThumbnailRenderTest, APoolThatRunsDrySkipsOneThumbnail)
{
    start(HM_STYLETS_DIR, 4);
    makeCanvas({400, 300}, 60, 40);
    input = Image::createAtOrigin(*pixels, {60, 40}, ColorModeRGB8());
    test::paintPattern(*input, 2);
    canvas->updateThumbnailsToResizedImage(input);
    // Every job has ended; the first picture to be stored finds the pool empty.
    engine->waitUntilIdle();
    pixels->failNext = 1;
    waitFor([&] { return watcher->outstanding() == 0; });
    EXPECT_EQ(pictured(), model().count() - 1);
    EXPECT_EQ(canvas->cachedThumbnails(), model().count() - 1);
    // Skipped in place: nothing escaped to the application's last line of defence.
    EXPECT_FALSE(OrvaneApp::running().priorException());
}

TEST_F(ThumbnailRenderTest, ACanvasClosedMidRenderLeavesThePoolAsItFoundIt)
{
    start(HM_STYLETS_DIR, 4);
    input = Image::createAtOrigin(*pixels, {300, 200}, ColorModeRGB16());
    test::paintPattern(*input, 9);
    const std::uint64_t before = pixels->totalBytes();
    makeCanvas({400, 300}, 300, 200);
    canvas->updateThumbnailsToImage(input);
    waitFor([&] { return pictured() > 0; });
    // Gone with its jobs in flight: their reports reach glues whose canvas is gone.
    closeCanvas();
    library.reset();
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
    EXPECT_EQ(pixels->totalBytes(), before);
}

// Pictures go from the cache with their rows, and all of them with a reset; a result
// for a row removed meanwhile is dropped.
TEST_F(ThumbnailRenderTest, RemovedRowsAndAResetTakeTheirPicturesAlong)
{
    start(HM_STYLETS_DIR, 4);
    makeCanvas({400, 300}, 60, 40);
    input = Image::createAtOrigin(*pixels, {60, 40}, ColorModeRGB8());
    canvas->updateThumbnailsToImage(input);
    waitFor([&] { return allPictured(); });
    const int all = canvas->cachedThumbnails();
    const QModelIndex category = model().index(0, 0);
    ASSERT_GE(model().rowCount(category), 2);
    model().removeRows(0, 2, category);
    EXPECT_EQ(canvas->cachedThumbnails(), all - 2);
    // Rendered again, one row going while its job runs.
    canvas->updateThumbnailsToImage(input);
    waitFor([&] { return watcher->submitted.size() >= std::size_t(all - 2) * 2; });
    model().removeRows(0, 1, category);
    waitFor([&] { return watcher->outstanding() == 0 && engine->outstandingSubmissions() == 0; });
    EXPECT_EQ(canvas->cachedThumbnails(), all - 3);
    model().clear();
    EXPECT_EQ(canvas->cachedThumbnails(), 0);
}

// 16-bit samples at full scale (0x8000) and just above it show white, not black.
TEST_F(ThumbnailRenderTest, SixteenBitFullScaleShowsWhite)
{
    test::StyletEngine fixture;
    fixture.write("copy.stylet", test::styletFile({test::stylet("copy", "Copy", "", test::copyChain())}));
    start(fixture.folder.dir, 2);
    const cmsHTRANSFORM transform = getTransform({}, 16);
    ASSERT_NE(transform, nullptr);
    makeCanvas({600, 400}, 8, 4, transform);
    input = Image::createAtOrigin(*pixels, {8, 4}, ColorModeRGB16());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            auto* px = reinterpret_cast<std::uint16_t*>(input->pixelAt(x, y));
            px[0] = px[1] = px[2] = x < 4 ? 0x8000 : 0x8001;
        }
    canvas->updateThumbnailsToImage(input);
    waitFor([&] { return allPictured(); });
    const QModelIndex item = proxy().mapFromSource(model().indexForRow(0));
    const QRect cell = canvas->visualRect(item);
    const QImage shot = canvas->viewport()->grab().toImage();
    const int y = cell.top() + (cell.height() - 20) / 2;
    EXPECT_EQ(shot.pixel(cell.left() + cell.width() / 4, y), 0xFFFFFFFFu);
    EXPECT_EQ(shot.pixel(cell.left() + cell.width() * 3 / 4, y), 0xFFFFFFFFu);
    closeCanvas();
    cmsDeleteTransform(transform);
}

} // namespace
} // namespace hm

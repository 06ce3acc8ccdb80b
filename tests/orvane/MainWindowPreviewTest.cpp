// The main window's preview over a real engine: how requests, hovers and the ends of
// renders meet (which jobs finish, which are cancelled, what the after pane paints),
// the preview and fitting sizes, the mouse navigation and the mode buttons.

#include "MainWindowFixture.h"

#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/HMHistogram.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMModuleHistogram.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/OrvaneStyle.h"
#include "orvane/gui/qt/PreviewGlues.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/StyletView.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "tincture/AvailableBlueprints.h"
#include "tincture/EngineHarness.h"
#include "tincture/GraphTestNode.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/fj/FjTestSupport.h"
#include "util/qt/ScriptedDialogLayer.h"

#include "RecipeRows.h"
#include "ThumbnailLibraryFixture.h"

#include <QAbstractProxyModel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hm {
namespace {

using test::stylet;

// What the engine reported of each preview render, taken on the way to the window's
// own watcher.
struct Recorder : Engine::Watcher {
    struct Job {
        bool ephemeral = false;
        int done = 0;
        int cancelled = 0;
    };

    void taskSubmitted(Engine::TaskPtr task) override
    {
        // The window submits its renders on the GUI thread, where their glues surely
        // exist (a batch of thumbnails may go on from a worker).  A job's address may
        // be that of an earlier, freed one: it names the newest from here on.
        const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (auto* glue = gui ? dynamic_cast<PreviewGlue*>(static_cast<QObject*>(task->watcherContext())) : nullptr) {
            std::lock_guard<std::mutex> guard(mutex);
            current[task.get()] = jobs.size();
            jobs.push_back({glue->ephemeral(), 0, 0});
        }
        inner->taskSubmitted(task);
    }
    void taskStarted(Engine::TaskPtr task) override { inner->taskStarted(task); }
    void taskDone(Engine::TaskPtr task) override
    {
        count(task, &Job::done);
        inner->taskDone(task);
    }
    void taskCancelled(Engine::TaskPtr task) override
    {
        count(task, &Job::cancelled);
        inner->taskCancelled(task);
    }
    void queueEmptied() override { inner->queueEmptied(); }

    void count(const Engine::TaskPtr& task, int Job::*what)
    {
        std::lock_guard<std::mutex> guard(mutex);
        const auto it = current.find(task.get());
        if (it != current.end())
            ++(jobs[it->second].*what);
    }
    // The renders of one kind submitted from `from` on, in order.
    std::vector<Job> renders(bool ephemeral, std::size_t from = 0)
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Job> out;
        for (std::size_t i = from; i < jobs.size(); ++i)
            if (jobs[i].ephemeral == ephemeral)
                out.push_back(jobs[i]);
        return out;
    }
    std::size_t submitted()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return jobs.size();
    }

    TaskWatcherPtr inner;
    std::mutex mutex;
    std::vector<Job> jobs;
    std::map<const void*, std::size_t> current;
};

using test::HookBlueprint;

class HookFactory : public BlueprintFactory {
public:
    explicit HookFactory(BlueprintPtr hook) : hook_(std::move(hook)) {}
    void availableBlueprints(AvailableBlueprints&) override {}
    BlueprintPtr getBlueprint(const std::string& name) override { return name == "hook" ? hook_ : nullptr; }

private:
    BlueprintPtr hook_;
};

std::string solid(const std::string& id, int r, int g, int b)
{
    return stylet(id, id, "",
                  "<in id=\"in\"/><solidcolor id=\"s\" source=\"in\"><red>" + std::to_string(r) + "</red><green>" +
                      std::to_string(g) + "</green><blue>" + std::to_string(b) +
                      "</blue></solidcolor><out source=\"s\"/>");
}

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kCyan = 0xFF00FFFF;    // red inverted
constexpr QRgb kYellow = 0xFFFFFF00;  // blue inverted

bool near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class MainWindowPreviewTest : public ::testing::Test {
protected:
    explicit MainWindowPreviewTest(int width = 600, int height = 300) : f(options(width, height)), w(*f.window)
    {
        f.stylets.write("paints.stylet",
                        test::styletFile({solid("red", 255, 0, 0), solid("green", 0, 255, 0), solid("blue", 0, 0, 255),
                                          stylet("invert", "invert", "",
                                                 "<in id=\"in\"/><invert id=\"i\" source=\"in\"/><out source=\"i\"/>")}));
        f.stylets.load();
        f.engine()->addBlueprintFactory("zz-hook", boost::make_shared<HookFactory>(boost::make_shared<HookBlueprint>(
                                                       [this](test::GraphTestNode& n) { hookSetup(n); })));
        recorder.inner = w.watcher();
        f.engine()->setWatcher(&recorder);
    }
    ~MainWindowPreviewTest() override
    {
        gate.open();
        // Nothing of the test's left running when the window goes.
        settle();
        f.engine()->setWatcher(w.watcher().get());
    }

    static test::MainWindowFixture::Options options(int width, int height)
    {
        test::MainWindowFixture::Options o;
        o.width = width;
        o.height = height;
        return o;
    }

    HMModuleButton* button(const char* text) const
    {
        for (HMModuleButton* b : w.findChildren<HMModuleButton*>())
            if (b->text() == QLatin1String(text))
                return b;
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }
    static QScrollArea* areaOf(ImageDisplay* pane)
    {
        return qobject_cast<QScrollArea*>(pane->parentWidget()->parentWidget());
    }
    // The window with its preview panel up and fitting, as showing the editor leaves it.
    void showWindow()
    {
        w.zoomPreviewOut();
        w.show();
        for (QWidget* p = areaOf(w.afterPane())->parentWidget(); p && p != &w; p = p->parentWidget())
            p->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return areaOf(w.afterPane())->isVisible(); }, 2000));
    }

    void setRecipe(const std::vector<QString>& stylets)
    {
        w.recipeModel()->clear();
        for (const QString& name : stylets)
            test::appendStylet(*w.recipeModel(), {name, {}});
    }
    // A library row of one stylet (or a whole recipe), as a canvas hands it over.
    QSharedPointer<QMimeData> hoverData(const QString& name, bool recipe)
    {
        library.clear();
        library.setEngine(f.engine());
        const RecipePackagePtr package =
            RecipePackage::loadFromString("item\n" + name.toStdString() + ":" + name.toStdString() + "\n\\shown\n",
                                          f.engine());
        library.makeItem(package, recipe, QModelIndex(), -1);
        return QSharedPointer<QMimeData>(library.mimeData({library.index(0, 0)}));
    }

    // Holds every worker until the gate opens; jobs submitted meanwhile wait queued,
    // their progress 0 of 0.
    void holdWorkers()
    {
        util::fj::ForkJoinPool& pool = f.engine()->pool();
        for (int i = 0; i < std::min(pool.parallelism(), pool.maxSubmissions()); ++i)
            holders.push_back(pool.submit(util::fj::test::fnTask([this] { gate.wait(); })));
    }

    // Events turn until the engine is idle and every report delivered, and stays so
    // past the window's 100 ms timers.
    void settle()
    {
        int quiet = 0;
        for (int i = 0; i < 1500 && quiet < 8; ++i) {
            QTest::qWait(20);
            const bool idle = f.engine()->outstandingSubmissions() == 0 && w.watcher()->outstanding() == 0;
            quiet = idle ? quiet + 1 : 0;
        }
        ASSERT_GE(quiet, 8) << "the engine never went idle";
    }
    void firstPreview(const std::vector<QString>& stylets)
    {
        setRecipe(stylets);
        w.updatePreview(true);
        settle();
        ASSERT_TRUE(w.previewImage());
    }

    // The after pane's painted pixel at a fraction of the picture inside the label's
    // frame.
    QRgb painted(double fx = 0.5, double fy = 0.5) const
    {
        HMImageLabel* label = w.afterPane()->label;
        const QImage shot = label->grab().toImage();
        const int frame = label->frameWidth();
        return shot.pixel(frame + int(fx * (shot.width() - 2 * frame)), frame + int(fy * (shot.height() - 2 * frame)));
    }
    // Waits (bounded) until the pane paints `expected` there; false with the colour seen.
    ::testing::AssertionResult paints(QRgb expected, double fx = 0.5, double fy = 0.5) const
    {
        if (QTest::qWaitFor([&] { return near(painted(fx, fy), expected); }, 5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "painted " << std::hex << painted(fx, fy) << ", wanted " << expected;
    }
    static QRgb pixel(const ImagePtr& image, double fx, double fy)
    {
        const std::uint8_t* p = image->pixelAt(int(fx * image->bounds().width()), int(fy * image->bounds().height()));
        return qRgb(p[0], p[1], p[2]);
    }
    static QRgb centre(const ImagePtr& image) { return pixel(image, 0.5, 0.5); }
    static QRgb inverted(QRgb c) { return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); }

    Recorder recorder;
    std::function<void(test::GraphTestNode&)> hookSetup = [](test::GraphTestNode&) {};
    test::Gate gate;
    std::vector<boost::shared_ptr<util::fj::Submission>> holders;
    test::ScratchFolder assets;
    test::MainWindowFixture f;
    MainWindow& w;
    ThumbnailModel library{f.paths};
};

// Fault caught: every request of a burst runs its render to the end (the window falls
// behind the hand), or a cancelled render's result reaches the pane.
TEST_F(MainWindowPreviewTest, ThreeRequestsInOneTurnFinishOneCommitRender)
{
    showWindow();
    firstPreview({"red"});
    ASSERT_TRUE(paints(kRed));
    const std::size_t from = recorder.submitted();

    holdWorkers();
    for (const char* look : {"green", "blue", "invert"}) {
        setRecipe({"red", look});
        w.updatePreview();
    }
    gate.open();
    settle();

    // Each of the three (and any request the model's own signals add) but the last is
    // cancelled, never done; the last is done.
    const std::vector<Recorder::Job> commits = recorder.renders(false, from);
    ASSERT_GE(commits.size(), 3u);
    for (std::size_t i = 0; i < commits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(commits[i].done, i + 1 == commits.size() ? 1 : 0);
        EXPECT_EQ(commits[i].cancelled, i + 1 == commits.size() ? 0 : 1);
    }
    EXPECT_TRUE(near(centre(w.previewImage()), kCyan));
    EXPECT_TRUE(paints(kCyan));
}

// Fault caught: a request cancels a render that is nearly done (no preview at all while
// the hand keeps moving), or a waiting request is lost.
TEST_F(MainWindowPreviewTest, ARequestCancelsARenderOnlyWhileUnderHalfDone)
{
    struct Case {
        const char* name;
        bool holdLastTile;  // else held while being prepared
        int firstDone;
        int firstCancelled;
    };
    const Case cases[] = {
        {"being prepared", false, 0, 1},
        {"at its last tile", true, 1, 0},
    };
    showWindow();
    w.zoomPreviewIn();
    firstPreview({"red"});
    const QSize size = w.previewSize();
    const int total = ((size.width() + 255) / 256) * ((size.height() + 255) / 256);
    ASSERT_GE(total, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Gate held;
        std::atomic<bool> waiting{false};
        std::atomic<int> tiles{0};
        hookSetup = [&](test::GraphTestNode& n) {
            if (c.holdLastTile)
                n.onRun = [&](auto&&...) {
                    if (++tiles == total) {
                        waiting = true;
                        held.wait();
                    }
                };
            else
                n.onPreflight = [&](auto&&...) {
                    if (!waiting.exchange(true))
                        held.wait();
                };
        };
        const std::size_t from = recorder.submitted();
        setRecipe({"hook"});
        w.updatePreview(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.load(); }, 5000));
        setRecipe({"blue"});
        w.updatePreview(false);
        held.open();
        settle();

        hookSetup = [](test::GraphTestNode&) {};

        const std::vector<Recorder::Job> commits = recorder.renders(false, from);
        ASSERT_GE(commits.size(), 2u);
        EXPECT_EQ(commits.front().done, c.firstDone);
        EXPECT_EQ(commits.front().cancelled, c.firstCancelled);
        EXPECT_EQ(commits.back().done, 1);
        EXPECT_TRUE(near(centre(w.previewImage()), kBlue));
        EXPECT_TRUE(paints(kBlue));
    }
}

// Fault caught: a hover that came during a commit render is dropped, or rendered over
// the picture that render replaced.
TEST_F(MainWindowPreviewTest, AHoverDuringACommitRendersAfterItOverTheNewPicture)
{
    showWindow();
    firstPreview({"red"});
    const std::size_t from = recorder.submitted();

    holdWorkers();
    setRecipe({"blue"});
    w.updatePreview(false);
    w.addMimeDataToEphemeral(hoverData("invert", false), false);
    EXPECT_TRUE(recorder.renders(true, from).empty()) << "the hover waits for the commit";
    gate.open();
    settle();

    const std::vector<Recorder::Job> hovers = recorder.renders(true, from);
    ASSERT_EQ(hovers.size(), 1u);
    EXPECT_EQ(hovers[0].done, 1);
    EXPECT_TRUE(paints(kYellow));
    EXPECT_TRUE(near(centre(w.previewImage()), kBlue)) << "a hover never becomes the preview";
}

// Fault caught: a commit render that ends while a hover is shown is taken for the
// hover's render, so the preview keeps the old picture and leaving the hover shows it.
TEST_F(MainWindowPreviewTest, ACommitEndingUnderAHoverUpdatesThePreview)
{
    showWindow();
    firstPreview({"red"});
    w.addMimeDataToEphemeral(hoverData("invert", false), false);
    settle();
    ASSERT_TRUE(paints(kCyan));
    ASSERT_GT(w.ephemeralModel()->rowCount(), 0);

    setRecipe({"blue"});
    w.updatePreview(false);
    settle();
    EXPECT_TRUE(near(centre(w.previewImage()), kBlue));
    w.resetPreview();
    EXPECT_TRUE(paints(kBlue));
    EXPECT_EQ(w.ephemeralModel()->rowCount(), 0);
}

// Fault caught: leaving a hover while a commit runs flashes the picture the commit is
// about to replace; the hover's rows stay behind.
TEST_F(MainWindowPreviewTest, LeavingAHoverDuringACommitKeepsTheOldPictureAway)
{
    showWindow();
    firstPreview({"red"});
    w.addMimeDataToEphemeral(hoverData("invert", false), false);
    settle();
    ASSERT_TRUE(paints(kCyan));

    holdWorkers();
    setRecipe({"blue"});
    w.updatePreview(false);
    w.resetPreview();
    EXPECT_EQ(w.ephemeralModel()->rowCount(), 0) << "emptied also while a commit runs";
    QTest::qWait(100);
    EXPECT_TRUE(near(painted(), kCyan)) << "the old preview came back";
    gate.open();
    settle();
    EXPECT_TRUE(paints(kBlue));
}

// The pointer put to rest on the stylet library's thumbnail of `name`, as a hand moves
// it there (the hover preview follows 100 ms later).
void hoverByHand(MainWindow& w, const QString& name)
{
    ThumbnailCanvas* canvas = w.styletCanvas();
    ThumbnailCanvasModel& model = *w.styletStructure()->categorizedModel();
    QModelIndex item;
    for (int n = 0; n < model.count(); ++n)
        if (model.indexForRow(n).data(NameRole).toString() == name)
            item = model.indexForRow(n);
    ASSERT_TRUE(item.isValid()) << name.toStdString();
    const QModelIndex shown = static_cast<const QAbstractProxyModel*>(canvas->model())->mapFromSource(item);
    canvas->verticalScrollBar()->setValue(0);
    canvas->verticalScrollBar()->setValue(canvas->visualRect(shown).top() - 10);
    const QRect cell = canvas->visualRect(shown);
    ASSERT_TRUE(canvas->viewport()->rect().contains(cell.center()));
    QTest::mouseMove(canvas->viewport(), QPoint(1, 1));
    QTest::mouseMove(canvas->viewport(), cell.topLeft() + QPoint(5, 5));
    QTest::mouseMove(canvas->viewport(), cell.center());
}

// Fault caught: with the pointer resting on a library thumbnail (its look in the after
// pane and the recipe views), Finish by its key wrote the file without the look, Save
// by its key saved the recipe without it while the look stayed on show, and an undo
// showed the undone recipe bare while the views still listed the hovered stylet.
TEST_F(MainWindowPreviewTest, WhatTheKeysWriteOrSaveIsWhatTheWindowShows)
{
    test::useBadgeAssets(assets.dir);
    std::string recipeText;
    w.setRecipeString(&recipeText);
    w.makeVisible();
    w.addStyletClicked(true);
    setRecipe({"red"});
    w.pushNewUndoRedo();
    setRecipe({"blue"});
    w.pushNewUndoRedo();
    w.updatePreview(true);
    settle();
    StyletView* editor = w.recipeStyletView();

    hoverByHand(w, QStringLiteral("invert"));
    ASSERT_TRUE(paints(kYellow)) << "the hover shows";
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(paints(kCyan)) << "the undone recipe, the resting hover on top of it";
    EXPECT_GT(w.ephemeralModel()->rowCount(), 0);

    util::ScriptedDialogLayer dialogs;
    dialogs.answer(QStringLiteral("kept"));
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(paints(kRed)) << "the saved recipe is the one shown";
    std::ifstream saved(std::filesystem::path(PathHelper::toPath(f.paths.recipesDir)) / "kept.ovs");
    std::stringstream savedText;
    savedText << saved.rdbuf();
    EXPECT_NE(savedText.str().find("red"), std::string::npos) << savedText.str();
    EXPECT_EQ(savedText.str().find("invert"), std::string::npos) << savedText.str();

    hoverByHand(w, QStringLiteral("invert"));
    ASSERT_TRUE(paints(kCyan)) << "the hover shows again";
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(f.result, RC_DONE);
    EXPECT_TRUE(w.closing());
    EXPECT_TRUE(near(painted(), kRed)) << "the window closed on " << std::hex << painted();
    EXPECT_NE(recipeText.find("red"), std::string::npos) << recipeText;
    EXPECT_EQ(recipeText.find("invert"), std::string::npos) << recipeText;
}

// Fault caught: a hover before the first preview renders over nothing.
TEST_F(MainWindowPreviewTest, AHoverBeforeTheFirstRenderDoesNothing)
{
    w.addMimeDataToEphemeral(hoverData("invert", false), false);
    EXPECT_EQ(w.ephemeralModel()->rowCount(), 0);
    EXPECT_EQ(recorder.submitted(), 0u);
    EXPECT_EQ(f.engine()->outstandingSubmissions(), 0);
}

// Fault caught: a hovered recipe is stacked on the current look instead of replacing it.
TEST_F(MainWindowPreviewTest, AHoveredRecipeReplacesTheLookAndAStyletStacksOnIt)
{
    showWindow();
    firstPreview({"red"});
    w.addMimeDataToEphemeral(hoverData("invert", false), false);
    settle();
    EXPECT_TRUE(paints(kCyan));
    w.addMimeDataToEphemeral(hoverData("invert", true), true);
    settle();
    EXPECT_TRUE(paints(inverted(centre(w.scaledImage()))));
}

// Fault caught: a preview at the input's own size scaling the input into a copy of
// itself, which holds as much memory as the input for as long as that size stays.
TEST_F(MainWindowPreviewTest, AFullSizePreviewRendersOverTheInputItself)
{
    showWindow();
    firstPreview({"invert"});
    w.zoomPreviewIn();
    settle();
    EXPECT_EQ(w.scaledImage(), f.input);
    EXPECT_TRUE(paints(inverted(centre(f.input))));
}

struct PreviewSizeCase {
    const char* name;
    int imageWidth, imageHeight;
    int paneWidth, paneHeight;
    bool full;
    QSize expected;  // empty: the thumbnail size, held to the image
};

class PreviewSizeTest : public ::testing::TestWithParam<PreviewSizeCase> {};

// Fault caught: a preview larger than the input, or smaller than a thumbnail, or the
// area's size mistaken for the picture's.
TEST_P(PreviewSizeTest, FollowsThePaneTheThumbnailAndTheInput)
{
    const PreviewSizeCase& c = GetParam();
    test::MainWindowFixture::Options o;
    o.width = c.imageWidth;
    o.height = c.imageHeight;
    test::MainWindowFixture f(o);
    MainWindow& w = *f.window;
    for (HMModuleButton* b : w.findChildren<HMModuleButton*>())
        if (b->text() == QLatin1String("Full") || b->text() == QLatin1String("Fit"))
            b->setChecked((b->text() == QLatin1String("Full")) == c.full);
    w.afterPane()->resize(c.paneWidth, c.paneHeight);
    QSize expected = c.expected;
    if (expected.isEmpty()) {
        const QSize thumb = w.styletCanvas()->thumbSize();
        expected = {std::min(thumb.width(), c.imageWidth), std::min(thumb.height(), c.imageHeight)};
    }
    EXPECT_EQ(w.previewSize(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewSizeTest,
    ::testing::Values(PreviewSizeCase{"the pane less frame and caption", 2000, 1000, 634, 366, false, {600, 316}},
                      PreviewSizeCase{"an input smaller than the area", 300, 200, 634, 366, false, {300, 200}},
                      PreviewSizeCase{"an area smaller than a thumbnail", 2000, 1000, 40, 40, false, {}},
                      PreviewSizeCase{"a thumbnail taller than the input", 60, 200, 40, 100, false, {}},
                      PreviewSizeCase{"full size", 2000, 1000, 2034, 1050, true, {2000, 1000}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// Fault caught: a tall image fitted by width (or a wide one by height) spills out of the
// area; a small image is blown up; a picture of one row or column fits to nothing.
TEST_F(MainWindowPreviewTest, FitToParentFitsByTheTighterSideAndNeverEnlarges)
{
    struct Case {
        const char* name;
        QSize area;
        int width, height;
        QSize pane;
    };
    const Case cases[] = {
        {"tall image, wide area", {1000, 600}, 1000, 2000, {273 + 34, 546 + 50}},
        {"wide image", {600, 600}, 2000, 500, {544 + 34, 136 + 50}},
        {"image smaller than the area", {1000, 600}, 200, 100, {200 + 34, 100 + 50}},
        {"one row, far wider than the area", {600, 600}, 3000, 1, {546 + 34, 1 + 50}},
        {"one column, far taller than the area", {600, 600}, 1, 3000, {1 + 34, 546 + 50}},
        {"area smaller than the frames", {40, 40}, 2000, 1000, {1 + 34, 1 + 50}},
    };
    w.zoomPreviewOut();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        areaOf(w.afterPane())->resize(c.area);
        w.fitToParent(w.afterPane(), c.width, c.height);
        EXPECT_EQ(w.afterPane()->size(), c.pane);
    }
    button("Fit")->setChecked(false);
    button("Full")->setChecked(true);
    const QSize full = w.afterPane()->size();
    w.fitToParent(w.afterPane(), 10, 10);
    EXPECT_EQ(w.afterPane()->size(), full) << "Full mode fits nothing";
}

// Fault caught: the before and after pictures drift apart under the hand, or the wheel
// scrolls the wrong way or by the whole delta.
class LargePreviewTest : public MainWindowPreviewTest {
protected:
    LargePreviewTest() : MainWindowPreviewTest(1200, 1200) {}
};

// Fault caught: the before pane of a fitted comparison holding a picture of the whole
// input (at 24 megapixels more memory than the input itself) where the scaled input
// serves.
TEST_F(LargePreviewTest, AFittedComparisonShowsTheScaledInput)
{
    showWindow();
    firstPreview({"red"});
    w.clickSideBySide();
    settle();
    const QSize scaled(int(w.scaledImage()->bounds().width()), int(w.scaledImage()->bounds().height()));
    ASSERT_LT(scaled.width(), 1200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(w.beforePane()->label->processedImage()); }, 5000));
    EXPECT_EQ(w.beforePane()->label->processedImage()->size(), scaled);
    EXPECT_TRUE(near(w.beforePane()->label->processedImage()->pixel(scaled.width() / 2, scaled.height() / 2),
                     centre(w.scaledImage())));
}

TEST_F(LargePreviewTest, DragAndWheelMoveBothPanesAlike)
{
    showWindow();
    firstPreview({"red"});
    w.zoomPreviewIn();
    w.clickSideBySide();
    settle();
    QScrollArea* after = areaOf(w.afterPane());
    QScrollArea* before = areaOf(w.beforePane());
    ASSERT_TRUE(before->isVisible());
    ASSERT_GT(after->horizontalScrollBar()->maximum(), 40);
    ASSERT_GT(after->verticalScrollBar()->maximum(), 40);
    for (QScrollArea* a : {after, before}) {
        a->horizontalScrollBar()->setValue(0);
        a->verticalScrollBar()->setValue(0);
    }

    // Positions in the after area's viewport, which stays put while the panes scroll.
    QWidget* hand = after->viewport();
    QTest::mousePress(hand, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(hand, QPoint(80, 90));
    QTest::mouseMove(hand, QPoint(70, 80));
    QTest::mouseRelease(hand, Qt::LeftButton, {}, QPoint(70, 80));
    for (QScrollArea* a : {after, before}) {
        EXPECT_EQ(a->horizontalScrollBar()->value(), 30);
        EXPECT_EQ(a->verticalScrollBar()->value(), 20);
    }

    struct Wheel {
        QPoint angle;
        int dx, dy;
    };
    for (const Wheel& c : {Wheel{{0, 120}, 0, -60}, Wheel{{0, -121}, 0, 60}, Wheel{{-120, 0}, 60, 0}}) {
        for (QScrollArea* a : {after, before}) {
            a->horizontalScrollBar()->setValue(30);
            a->verticalScrollBar()->setValue(30);
        }
        HMImageLabel* label = w.afterPane()->label;
        QWheelEvent wheel(QPointF(50, 50), label->mapToGlobal(QPointF(50, 50)), {}, c.angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(label, &wheel);
        for (QScrollArea* a : {after, before}) {
            EXPECT_EQ(a->horizontalScrollBar()->value(), std::max(0, 30 + c.dx));
            EXPECT_EQ(a->verticalScrollBar()->value(), std::max(0, 30 + c.dy));
        }
    }
}

// Fault caught: two mode buttons on at once, the mode not remembered, or the pane
// showing the other picture.
TEST_F(MainWindowPreviewTest, ModeButtonsAreExclusiveRememberedAndPaintTheirPictures)
{
    showWindow();
    firstPreview({"red"});
    const QRgb left = pixel(w.scaledImage(), 0.25, 0.5);
    const QRgb right = pixel(w.scaledImage(), 0.75, 0.5);
    struct Case {
        const char* button;
        int style;
        QRgb left, right;  // painted a quarter and three quarters across
    };
    const Case cases[] = {
        {"Before", 1, left, right}, {"After", 2, kRed, kRed}, {"Split", 4, left, kRed},
        {"Compare", 3, kRed, kRed}, {"After", 2, kRed, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QTest::mouseClick(button(c.button), Qt::LeftButton);
        settle();
        for (const char* other : {"Before", "After", "Compare", "Split"})
            EXPECT_EQ(button(other)->isChecked(), std::string(other) == c.button) << other;
        EXPECT_EQ(QSettings(QStringLiteral("Hollowmere!"), QStringLiteral("Orvane")).value("MainWindow/previewstyle"),
                  c.style);
        EXPECT_TRUE(paints(c.left, 0.25));
        EXPECT_TRUE(paints(c.right, 0.75));
        EXPECT_EQ(areaOf(w.beforePane())->isVisible(), c.style == 3);
    }
}

// Fault caught: a render ending in Before mode put the processed picture into the pane
// (and the histogram) while "Before" stayed checked.
TEST_F(MainWindowPreviewTest, BeforeShowsTheInputThroughEveryNewRender)
{
    showWindow();
    setRecipe({"red"});
    // As a start with "Before" stored: the mode is set before the first render.
    QTest::mouseClick(button("Before"), Qt::LeftButton);
    const struct {
        const char* what;
        std::function<void()> request;
    } cases[] = {
        {"the first render", [&] { w.updatePreview(true); }},
        {"a resize", [&] { w.rescalePreview(); }},
        {"a thumbnail size", [&] { w.redrawThumbnails(); }},
        {"a hover and its end", [&] {
             w.addMimeDataToEphemeral(hoverData("blue", false), false);
             settle();
             EXPECT_TRUE(paints(pixel(w.scaledImage(), 0.25, 0.5), 0.25));
             w.resetPreview();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = recorder.submitted();
        c.request();
        settle();
        EXPECT_GT(recorder.submitted(), before);
        EXPECT_TRUE(button("Before")->isChecked());
        EXPECT_TRUE(paints(pixel(w.scaledImage(), 0.25, 0.5), 0.25));
        EXPECT_TRUE(paints(pixel(w.scaledImage(), 0.75, 0.5), 0.75));
        EXPECT_EQ(w.histogramPanel()->histogram->image(), w.scaledImage());
    }
}

// Fault caught: the pixel read-out written over the panel's title, which then stayed
// empty once the pointer left.
TEST_F(MainWindowPreviewTest, TheHistogramsTitleOutlivesItsReadOut)
{
    showWindow();
    firstPreview({"red"});
    HMModuleHeaderFooter* header = w.histogramPanel()->header;
    for (QWidget* p = header; p && p != &w; p = p->parentWidget())
        p->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->isVisible() && header->width() > 100; }, 2000));
    OrvaneStyle style;  // draws the strip's texts, no pictures needed
    header->setStyle(&style);
    const auto titleArea = [&] {
        const QImage shot = header->grab().toImage();
        return shot.copy(0, 0, shot.width() / 3, shot.height());
    };
    const QImage title = titleArea();
    bool inked = false;
    for (int y = 0; y < title.height(); ++y)
        for (int x = 0; x < title.width(); ++x)
            inked = inked || (qAlpha(title.pixel(x, y)) > 128 && qGray(title.pixel(x, y)) < 160);
    ASSERT_TRUE(inked) << "no title painted";

    HMImageLabel* label = w.afterPane()->label;
    const QPointF at = label->rect().center();
    QEnterEvent enter(at, label->mapTo(&w, at), label->mapToGlobal(at));
    QCoreApplication::sendEvent(label, &enter);
    QMouseEvent move(QEvent::MouseMove, at, label->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    EXPECT_EQ(header->centerText(), QStringLiteral("r:255 g:0 b:0"));
    EXPECT_EQ(header->rightText(), QStringLiteral("Histogram"));
    EXPECT_EQ(titleArea(), title);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    EXPECT_EQ(header->centerText(), QString());
    EXPECT_EQ(header->rightText(), QStringLiteral("Histogram"));
    EXPECT_EQ(titleArea(), title);
    header->setStyle(nullptr);
}

} // namespace
} // namespace hm

namespace hm {
namespace {

// A picture whose file says how to show its stored rows is shown so wherever the
// window draws it: its four quadrants (red, green, blue, white as stored) land in the
// corners the orientation puts them, in the after pane, the before pane of Compare,
// both halves of Split and the stylet library's thumbnails (a copy over the look).
TEST(MainWindowOrientation, EveryPaneShowsThePictureAsItsOrientationSays)
{
    constexpr QRgb A = 0xFFFF0000, B = 0xFF00FF00, C = 0xFF0000FF, D = 0xFFFFFFFF;
    const struct {
        int orientation;
        QRgb corners[4];  // shown top left, top right, bottom left, bottom right
    } cases[] = {
        {1, {A, B, C, D}}, {2, {B, A, D, C}}, {3, {D, C, B, A}}, {4, {C, D, A, B}},
        {5, {A, C, B, D}}, {6, {C, A, D, B}}, {7, {D, B, C, A}}, {8, {B, D, A, C}},
    };
    const double at[4][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}};
    test::ScratchFolder assets;
    test::useBadgeAssets(assets.dir);
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        test::MainWindowFixture::Options o;
        o.width = 600;
        o.height = 300;
        test::MainWindowFixture f(o);
        f.stylets.write("invert.stylet", test::styletFile({stylet("invert", "invert", "",
                                                                  "<in id=\"in\"/><invert id=\"i\" source=\"in\"/>"
                                                                  "<out source=\"i\"/>")}));
        f.stylets.load();
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 600; ++x) {
                const QRgb q = y < 150 ? (x < 300 ? A : B) : (x < 300 ? C : D);
                std::uint8_t* p = f.input->pixelAt(x, y);
                p[0] = std::uint8_t(qRed(q)), p[1] = std::uint8_t(qGreen(q)), p[2] = std::uint8_t(qBlue(q));
            }
        MainWindow& w = *f.window;
        w.setInputOrientation(c.orientation);
        w.makeVisible();
        const auto settle = [&] {
            int quiet = 0;
            for (int i = 0; i < 1500 && quiet < 8; ++i) {
                QTest::qWait(20);
                quiet = f.engine()->outstandingSubmissions() == 0 && w.watcher()->outstanding() == 0 ? quiet + 1 : 0;
            }
            ASSERT_GE(quiet, 8) << "the engine never went idle";
        };
        w.recipeModel()->clear();
        test::appendStylet(*w.recipeModel(), {"invert", {}});
        w.zoomPreviewOut();
        w.updatePreview(true);
        settle();
        ASSERT_TRUE(w.previewImage());

        // The corners of a painted picture inside `frame` pixels of its widget's edge.
        const auto corners = [&](QWidget* widget, int frame, QRect area = {}) {
            const QImage shot = widget->grab().toImage();
            if (area.isNull())
                area = shot.rect().adjusted(frame, frame, -frame, -frame);
            std::vector<QRgb> seen;
            for (const auto& [fx, fy] : at)
                seen.push_back(shot.pixel(area.left() + int(fx * area.width()), area.top() + int(fy * area.height())));
            return seen;
        };
        const auto expect = [&](const std::vector<QRgb>& seen, const std::array<bool, 4>& invertedCorner,
                                const char* where) {
            for (int k = 0; k < 4; ++k) {
                const QRgb want = invertedCorner[std::size_t(k)] ? qRgb(255 - qRed(c.corners[k]), 255 - qGreen(c.corners[k]),
                                                                        255 - qBlue(c.corners[k]))
                                                                  : c.corners[k];
                EXPECT_TRUE(near(seen[std::size_t(k)], want))
                    << where << " corner " << k << ": " << std::hex << seen[std::size_t(k)] << ", wanted " << want;
            }
        };
        HMImageLabel* after = w.afterPane()->label;
        const QSize inner = after->size() - QSize(2 * after->frameWidth(), 2 * after->frameWidth());
        EXPECT_EQ(inner.width() > inner.height(), c.orientation < 5) << inner.width() << "x" << inner.height();
        expect(corners(after, after->frameWidth()), {true, true, true, true}, "after");

        w.clickSplit();
        settle();
        expect(corners(after, after->frameWidth()), {false, true, false, true}, "split");

        w.clickSideBySide();
        settle();
        HMImageLabel* before = w.beforePane()->label;
        ASSERT_TRUE(QTest::qWaitFor([&] { return before->isVisible() && before->processedImage(); }, 5000));
        expect(corners(before, before->frameWidth()), {false, false, false, false}, "before");

        ThumbnailCanvas* canvas = w.styletCanvas();
        w.addStyletClicked(true);
        settle();
        ThumbnailCanvasModel& model = *w.styletStructure()->categorizedModel();
        const auto* proxy = static_cast<const QAbstractProxyModel*>(canvas->model());
        QModelIndex item;
        for (int n = 0; n < model.count(); ++n)
            if (model.indexForRow(n).data(Qt::DisplayRole).toString().compare(QLatin1String("warm"), Qt::CaseInsensitive) == 0)
                item = model.indexForRow(n);
        ASSERT_TRUE(item.isValid());
        ASSERT_TRUE(QTest::qWaitFor([&] { return item.data(Qt::DecorationRole).isValid(); }, 5000));
        const QRect cell = canvas->visualRect(proxy->mapFromSource(item));
        expect(corners(canvas->viewport(), 0, QRect(cell.topLeft(), canvas->thumbSize())), {true, true, true, true},
               "thumbnail");
    }
}

} // namespace
} // namespace hm

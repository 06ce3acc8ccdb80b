// The main window from makeVisible to its close over a real engine: editing the
// current recipe (knob write-back, undo, clear, drops), the waits of Finish and of the
// close, and what start-up says about a recipe or stylet files it could not read.

#include "MainWindowFixture.h"
#include "ThumbnailLibraryFixture.h"

#include "tincture/GraphTestNode.h"

#include "orvane/gui/qt/BasicAdjustmentsView.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/StyletSpinBox.h"
#include "orvane/gui/qt/StyletView.h"
#include "orvane/gui/qt/TaskWatcher.h"
#include "orvane/gui/qt/UndoRedoManager.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/NumberVal.h"
#include "util/ReplacingFile.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/qt/ScriptedDialogLayer.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace hm {
namespace {

using namespace std::chrono_literals;
using test::MainWindowFixture;

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of knob k in a stylet row's recipe text.
double knobInText(const QModelIndex& stylet, int k, const EnginePtr& engine)
{
    const RecipePackagePtr package =
        RecipePackage::loadFromString(stylet.data(RecipeTextRole).toString().toStdString(), engine);
    return knob_cast<NumberVal>(package->knobGroups.front().knobs.at(k))->value;
}

// A job of its own on the window's engine: its one tile runs `hold` on the worker.
class HeldJob {
public:
    HeldJob(const EnginePtr& engine, std::function<void(const std::atomic<bool>& release)> hold)
        : engine_(engine)
    {
        auto source = test::makeTestNode("source");
        source->image = Image::createAtOrigin(engine->pixelPool(), {64, 64}, ColorModeRGB8());
        auto node = test::makeTestNode("held", {source});
        auto running = running_;
        auto release = release_;
        node->onRun = [running, release, hold](const test::GraphTestNode&, GraphRunnerContext&, const TilePtr&,
                                               TileSources&) {
            running->store(true);
            hold(*release);
        };
        task_ = boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("held", node),
                                                    engine->newGraphRunnerContext());
        engine->submit(task_);
        // Running, so that a cancel cannot drop it from the queue.
        for (int i = 0; i < 5000 && !running_->load(); ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(running_->load());
    }
    ~HeldJob()
    {
        release();
        engine_->waitUntilIdle();
    }
    void release() { release_->store(true); }

private:
    EnginePtr engine_;
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> release_ = std::make_shared<std::atomic<bool>>(false);
    boost::shared_ptr<GraphRunnerTask> task_;
};

void holdUntilReleased(const std::atomic<bool>& release)
{
    while (!release.load())
        std::this_thread::sleep_for(1ms);
}

class MainWindowLifecycleTest : public ::testing::Test {
protected:
    // The canvases' badges come from the asset folder.
    void SetUp() override { test::useBadgeAssets(assets.dir); }
    void TearDown() override { dropWindow(); }
    // The window goes while none of its jobs is in flight.
    void dropWindow()
    {
        if (f && f->window && f->window->isVisible())
            settle();
        f.reset();
    }

    // The window up, starting from recipeText (none: no recipe text at all).
    void open(const std::optional<std::string>& start = std::string(), MainWindowFixture::Options options = {})
    {
        f = std::make_unique<MainWindowFixture>(options);
        if (start) {
            recipeText = *start;
            f->window->setRecipeString(&recipeText);
        }
        f->window->makeVisible();
        QTest::qWait(0);
    }
    MainWindow& window() const { return *f->window; }
    RecipeModel& recipe() const { return *window().recipeModel(); }
    QModelIndex row(int r) const { return recipe().index(r, 0); }
    QStringList rowNames() const
    {
        QStringList names;
        for (int r = 0; r < recipe().rowCount(); ++r)
            names << row(r).data(NameRole).toString();
        return names;
    }
    // Drag data of one library item, as the canvases hand it on.
    QSharedPointer<QMimeData> itemData(const std::string& stylet) const
    {
        auto model = std::make_unique<ThumbnailModel>(f->paths);
        model->setEngine(f->engine());
        const BlueprintPtr bp = f->engine()->getBlueprint(stylet);
        const RecipePackagePtr package = RecipePackage::ofStylet(bp, bp->knobGroups());
        package->states.push_back({true, false, false, ""});
        model->appendBlueprint(package, 0, 0);
        return QSharedPointer<QMimeData>(model->mimeData({model->index(0, 0)}));
    }
    std::string history() const { return readFile(PathHelper::toPath(f->paths.historiesFile)); }
    // The window's watcher still counts what is submitted.
    bool watcherInstalled() const
    {
        f->engine()->rejectAllNewSubmissions(false);
        const int before = window().watcher()->outstanding();
        HeldJob probe(f->engine(), holdUntilReleased);
        const bool counted = window().watcher()->outstanding() != before;
        f->engine()->rejectAllNewSubmissions(true);
        return counted;
    }
    // Nothing the window started is still running or undelivered.
    void settle() const
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return f->engine()->outstandingSubmissions() == 0 && window().watcher()->outstanding() == 0; },
            10000));
    }
    // The after pane's painted picture at its centre (the picture is centred in its frame).
    QRgb paintedCentre() const
    {
        const QImage shot = window().afterPane()->label->grab().toImage();
        return shot.pixel(shot.width() / 2, shot.height() / 2);
    }
    HMButton* textButton(const QString& text) const
    {
        for (HMButton* b : window().findChildren<HMButton*>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    test::ScratchFolder assets;
    util::ScriptedDialogLayer dialogs;
    std::string recipeText;
    std::unique_ptr<MainWindowFixture> f;
};

// ---- editing

TEST_F(MainWindowLifecycleTest, AKnobChangeReachesTheRecipeTextAndTheUndoRestoresIt)
{
    open();
    BasicAdjustmentsView* basics = window().basicsView();
    const QModelIndex brightness = recipe().index(0, 0, row(0));
    ASSERT_EQ(knobInText(row(0), 0, f->engine()), 0);
    settle();
    const QRgb plain = paintedCentre();

    basics->changeCurrentFocus(brightness);
    QTest::keyClick(basics, Qt::Key_F2);
    auto* editor = basics->viewport()->findChild<StyletSpinBox*>();
    ASSERT_TRUE(editor && editor->isVisible());
    editor->selectAll();
    QTest::keyClicks(editor, "80");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(knobInText(row(0), 0, f->engine()), 80);
    EXPECT_NE(recipeText.find("brightness\t80"), std::string::npos) << recipeText;
    // The basics curve lifts the mid-tones.
    EXPECT_TRUE(QTest::qWaitFor([&] { return qGreen(paintedCentre()) > qGreen(plain) + 20; }, 10000))
        << std::hex << paintedCentre() << " from " << plain;

    QTest::keyClick(basics, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(recipe().index(0, 0, row(0)).data(ValueRole).toDouble(), 0);
    EXPECT_EQ(knobInText(row(0), 0, f->engine()), 0);
    EXPECT_NE(recipeText.find("brightness\t0"), std::string::npos) << recipeText;
    EXPECT_TRUE(QTest::qWaitFor([&] { return paintedCentre() == plain; }, 10000));
}

// A number typed into a knob of the current recipe's list reaches that knob in the
// recipe that Finish hands on, however the field closes, as in the basic adjustments;
// the knob a hand moves to meanwhile keeps its own value.
TEST_F(MainWindowLifecycleTest, ANumberTypedInTheRecipeListReachesTheFinishedRecipe)
{
    struct Case {
        const char* what;
        // Closes the field; true when Finish is still to be clicked.
        std::function<bool(StyletSpinBox*)> close;
    };
    const auto clickOn = [](StyletView* view, const QModelIndex& knob) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(knob).topLeft() + QPoint(30, 3));
    };
    const Case cases[] = {
        {"Return", [](StyletSpinBox* field) { QTest::keyClick(field, Qt::Key_Return); return true; }},
        {"Tab", [](StyletSpinBox* field) { QTest::keyClick(field, Qt::Key_Tab); return true; }},
        {"a click on the other knob",
         [&](StyletSpinBox*) {
             clickOn(window().recipeStyletView(), recipe().index(1, 0, row(1)));
             return true;
         }},
        {"a click on a basic adjustment",
         [&](StyletSpinBox*) {
             clickOn(window().basicsView(), recipe().index(0, 0, row(0)));
             return true;
         }},
        {"Finish clicked", [](StyletSpinBox*) { return true; }},
        {"Finish from the host",
         [this](StyletSpinBox*) {
             window().okClicked();
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        window().addMimeDataToRecipe(itemData("warm"));
        settle();
        StyletView* list = window().recipeStyletView();
        const QModelIndex amount = recipe().index(0, 0, row(1));
        ASSERT_EQ(amount.data(NameRole).toString(), "amount");
        clickOn(list, amount);
        QTest::keyClick(list, Qt::Key_F2);
        auto* field = list->viewport()->findChild<StyletSpinBox*>();
        ASSERT_TRUE(field && field->isVisible());
        QTest::keyClicks(field, "70");
        if (c.close(field))
            QTest::mouseClick(textButton("Finish"), Qt::LeftButton);
        EXPECT_EQ(f->result, RC_DONE);
        EXPECT_FALSE(window().isVisible());
        EXPECT_NE(recipeText.find("amount\t70"), std::string::npos) << recipeText;
        EXPECT_NE(recipeText.find("tint\t0"), std::string::npos) << recipeText;
        EXPECT_NE(recipeText.find("brightness\t0"), std::string::npos) << recipeText;
        dropWindow();
    }
}

TEST_F(MainWindowLifecycleTest, KnobWriteBackClampsAndSkipsAnIndexOutsideTheStylet)
{
    open();
    window().addMimeDataToRecipe(itemData("warm"));
    const QModelIndex warm = row(1);
    ASSERT_EQ(warm.data(NameRole).toString(), "warm");
    struct Case {
        const char* what;
        int index;        // KnobIndexRole of the amount row
        double value;     // ValueRole of the amount row
        double amount;    // what the text holds then
    };
    const Case cases[] = {
        {"in range", 0, 70, 70},
        {"above the range", 0, 1e9, 100},
        {"index past the group", 2, 30, 100},
        {"negative index", -1, 30, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QModelIndex amount = recipe().index(0, 0, warm);
        recipe().setData(amount, c.index, KnobIndexRole);
        recipe().setData(amount, c.value, ValueRole);
        window().updateKnobs();
        EXPECT_EQ(knobInText(warm, 0, f->engine()), c.amount);
        EXPECT_EQ(knobInText(warm, 1, f->engine()), 0);  // tint untouched
    }
}

TEST_F(MainWindowLifecycleTest, ClearThenUndoBringsTheRecipeBack)
{
    open();
    window().addMimeDataToRecipe(itemData("warm"));
    window().addMimeDataToRecipe(itemData("cool"));
    ASSERT_EQ(rowNames(), (QStringList{"basics", "warm", "cool"}));
    window().clearClicked();
    EXPECT_EQ(rowNames(), QStringList{"basics"});
    QTest::keyClick(window().basicsView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rowNames(), (QStringList{"basics", "warm", "cool"}));
    QTest::keyClick(window().basicsView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rowNames(), QStringList{"basics"});
}

TEST_F(MainWindowLifecycleTest, ADropUnderAHoverReplacesTheHoverAndPushesOneUndoStep)
{
    open();
    const std::size_t before = window().undoManager()->states().size();
    window().addMimeDataToEphemeral(itemData("cool"), false);
    window().addMimeDataToRecipe(itemData("warm"));
    EXPECT_EQ(rowNames(), (QStringList{"basics", "warm"}));
    EXPECT_EQ(window().ephemeralModel()->rowCount(), 0);
    EXPECT_EQ(window().undoManager()->states().size(), before + 1);
    QTest::keyClick(window().basicsView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rowNames(), QStringList{"basics"});
}

TEST_F(MainWindowLifecycleTest, APackageWithoutStyletsLoadsAsBasics)
{
    open();
    window().addMimeDataToRecipe(itemData("warm"));
    const auto empty = boost::make_shared<RecipePackage>(
        boost::make_shared<RecipeBlueprint>("empty", BlueprintInfo("empty")), KnobGroupVector{});
    window().loadRecipePackageToModel(empty);
    EXPECT_EQ(rowNames(), QStringList{"basics"});
}

// ---- start-up

TEST_F(MainWindowLifecycleTest, StartUpSaysWhatItCouldNotRead)
{
    struct Case {
        const char* what;
        std::optional<std::string> recipe;
        std::vector<FailedStyletFile> failed;
        QStringList rows;
        QStringList notices;  // a part of each notice, in order
    };
    const Case cases[] = {
        {"a recipe that reads", "recipe for photoshop\nwarm:Warm\n\\shown\n", {}, {"warm"}, {}},
        {"no recipe text", std::nullopt, {}, {"basics"}, {}},
        {"a recipe that does not read", "recipe for photoshop\nnosuch:No\n", {}, {"basics"}, {"\"basics\""}},
        {"stylet files that failed",
         std::string(),
         {{"/a/broken.stylet", "failed to parse"}, {"/b/gone.stylet", "cannot open"}},
         {"basics"},
         {"/a/broken.stylet: failed to parse\n/b/gone.stylet: cannot open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        util::ScriptedDialogLayer notices;
        f = std::make_unique<MainWindowFixture>();
        if (c.recipe) {
            recipeText = *c.recipe;
            f->window->setRecipeString(&recipeText);
        }
        f->window->setFailedStyletFiles(c.failed);
        f->window->makeVisible();
        EXPECT_EQ(rowNames(), c.rows);
        ASSERT_EQ(notices.prompts().size(), std::size_t(c.notices.size()));
        for (int i = 0; i < c.notices.size(); ++i)
            EXPECT_TRUE(notices.prompts()[i].text.contains(c.notices[i])) << notices.prompts()[i].text.toStdString();
        // Finish hands on what was shown, also when the text given did not read.
        if (c.recipe && !c.recipe->empty()) {
            window().okClicked();
            const RecipePackagePtr finished = RecipePackage::loadFromString(recipeText, f->engine());
            EXPECT_EQ(finished->blueprint->styletCount(), 1u);
            EXPECT_EQ(finished->blueprint->stylet(0)->id, c.rows.front().toStdString());
        }
        dropWindow();
    }
}

// A first start finds none of the user's folders: the window makes them and the
// terminal hears nothing of it.
TEST_F(MainWindowLifecycleTest, AFirstStartMakesTheUsersFoldersSilently)
{
    const PathHelper paths;
    for (const std::wstring* folder : {&paths.recipesDir, &paths.userStyletsDir})
        std::filesystem::remove_all(PathHelper::toPath(*folder));
    testing::internal::CaptureStdout();
    open();
    window().loadRecipeClicked(true);
    settle();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("filesystem_error"), std::string::npos) << out;
    for (const std::wstring* folder : {&paths.recipesDir, &paths.userStyletsDir})
        EXPECT_TRUE(std::filesystem::is_directory(PathHelper::toPath(*folder))) << PathHelper::narrow(*folder);
}

// A library without "basics" is a broken installation: the error names the folders
// searched, and is no internal assertion.
TEST_F(MainWindowLifecycleTest, AStyletLibraryWithoutBasicsSaysWhereItLooked)
{
    MainWindowFixture::Options options;
    options.basics = false;
    try {
        open(std::string(), options);
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        ADD_FAILURE() << "an internal error: " << e.what();
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("no \"basics\" stylet"), std::string::npos) << text;
        for (const std::wstring* folder : {&f->paths.sharedStyletsDir, &f->paths.userStyletsDir})
            EXPECT_NE(text.find("\"" + PathHelper::narrow(*folder) + "\""), std::string::npos) << text;
    }
}

// A window that goes without its close step (a start-up that failed) still delivers
// the reports of the jobs it started, which free their glues, and leaves the engine.
TEST_F(MainWindowLifecycleTest, AWindowDestroyedWithoutClosingEndsItsJobs)
{
    open();
    settle();
    const TaskWatcherPtr watcher = window().watcher();
    // The engine's one worker held, a new preview of the window waits in the queue.
    HeldJob held(f->engine(), holdUntilReleased);
    window().clearClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->outstanding() > 1; }, 10000));
    QTimer::singleShot(100, [&] { held.release(); });
    f->window.reset();
    EXPECT_EQ(watcher->outstanding(), 0);
    EXPECT_EQ(f->engine()->outstandingSubmissions(), 0);
}

// The stylet library's categories are the user's: the window writes them, the stylets
// no category lists under "Imported Stylets".
TEST_F(MainWindowLifecycleTest, TheWindowSavesTheStyletCategories)
{
    open();
    const std::filesystem::path file = PathHelper::toPath(f->paths.userCategoriesFile);
    window().close();
    dropWindow();
    const std::string written = readFile(file);
    for (const char* line : {"Imported Stylets\n", " warm\n", " cool\n"})
        EXPECT_NE(written.find(line), std::string::npos) << written;
}

// ---- acceptance and closing

TEST_F(MainWindowLifecycleTest, TheCloseWaitsAreBoundedAndAlwaysDetachTheWatcher)
{
    struct Case {
        const char* what;
        // The work running when the close begins; none for null.
        std::function<void(const std::atomic<bool>&)> work;
        MainWindow::WaitEnd end;
        const char* error;  // what the close raised, or null
    };
    // The close's event waits so far: a pass blocks at most once.
    const auto blocks = std::make_shared<std::atomic<int>>(-1);
    QObject counting;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &counting, [blocks] {
        if (blocks->load() >= 0)
            ++*blocks;
    });
    const Case cases[] = {
        {"no outstanding work", nullptr, MainWindow::WaitEnd::Idle, nullptr},
        // Deaf to cancels, it stops once the close has blocked three times, in its third
        // pass or later: after the second cancel (pass 2), long before the pass limit.
        {"work that stops after the second cancel",
         [blocks](const std::atomic<bool>& release) {
             while (blocks->load() < 3 && !release.load())
                 std::this_thread::sleep_for(1ms);
         },
         MainWindow::WaitEnd::IdleAfterRecancel, nullptr},
        {"work that never stops", holdUntilReleased, MainWindow::WaitEnd::GaveUp, "avoiding lockup (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blocks->store(-1);
        open();
        window().addMimeDataToRecipe(itemData("cool"));
        const bool neverStops = c.error != nullptr;
        window().setEngineWaits({2, neverStops ? 4 : 100000, 200, 30s});
        OrvaneApp& app = OrvaneApp::running();
        const QString messageBefore = app.message();
        const std::filesystem::path historyFile = PathHelper::toPath(f->paths.historiesFile);
        settle();
        std::optional<HeldJob> job;
        if (c.work)
            job.emplace(f->engine(), c.work);
        // A queued call runs only in an event pass of the close.
        bool passed = false;
        QMetaObject::invokeMethod(&window(), [&] { passed = true; }, Qt::QueuedConnection);
        blocks->store(0);
        window().close();
        blocks->store(-1);
        EXPECT_EQ(passed, bool(c.work));
        EXPECT_EQ(window().closeWait(), c.end);
        EXPECT_FALSE(window().isVisible());
        EXPECT_EQ(app.message(), c.error ? QString::fromLatin1(c.error) : messageBefore);
        // The user's recipe goes into the history on every way out.
        EXPECT_NE(history().find("cool:"), std::string::npos) << history();
        job.reset();
        EXPECT_FALSE(watcherInstalled());
        dropWindow();
        std::filesystem::remove(historyFile);
    }
}

TEST_F(MainWindowLifecycleTest, FinishDuringARenderClosesOnlyWhenIdleWithTheRecipeCurrent)
{
    open();
    int outstandingAtClose = -1;
    struct CloseProbe : QObject {
        std::function<void()> onClose;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Close)
                onClose();
            return false;
        }
    } probe;
    probe.onClose = [&] { outstandingAtClose = f->engine()->outstandingSubmissions(); };
    window().installEventFilter(&probe);

    HeldJob job(f->engine(), holdUntilReleased);
    // A value the editor holds whose commit has not come yet.
    recipe().setData(recipe().index(0, 0, row(0)), 40.0, ValueRole);
    QTimer::singleShot(150, [&] { job.release(); });
    QTest::mouseClick(textButton("Finish"), Qt::LeftButton);

    EXPECT_EQ(outstandingAtClose, 0);
    EXPECT_EQ(f->result, RC_DONE);
    EXPECT_FALSE(window().isVisible());
    EXPECT_NE(recipeText.find("brightness\t40"), std::string::npos) << recipeText;
}

TEST_F(MainWindowLifecycleTest, AStuckJobEndsFinishWithTheRenderFailure)
{
    open();
    const std::string given = recipeText;
    window().setEngineWaits({2, 4, 4, 200ms});
    HeldJob job(f->engine(), holdUntilReleased);
    window().okClicked();
    EXPECT_EQ(f->result, RC_RENDER_FAILED);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(recipeText, given);
    EXPECT_EQ(window().closeWait(), MainWindow::WaitEnd::GaveUp);
}

TEST_F(MainWindowLifecycleTest, CancelLeavesTheCodeAndWritesTheHistoryOnce)
{
    open();
    window().addMimeDataToRecipe(itemData("warm"));
    window().addMimeDataToRecipe(itemData("cool"));
    const ReturnCode code = f->result;
    QTest::mouseClick(textButton("Cancel"), Qt::LeftButton);
    EXPECT_EQ(f->result, code);
    EXPECT_FALSE(window().isVisible());
    const std::string written = history();
    EXPECT_NE(written.find("warm:"), std::string::npos) << written;
    EXPECT_NE(written.find("cool:"), std::string::npos) << written;

    // A second close does nothing.
    window().clearClicked();
    window().close();
    EXPECT_EQ(history(), written);
}

TEST_F(MainWindowLifecycleTest, ThePreviewStyleSettingChoosesTheStartingMode)
{
    const std::pair<QVariant, const char*> cases[] = {
        {QVariant(), "After"}, {0, "After"}, {5, "After"}, {2, "After"},
        {1, "Before"},         {3, "Compare"}, {4, "Split"},
    };
    for (const auto& [stored, mode] : cases) {
        SCOPED_TRACE(mode + (" from " + stored.toString().toStdString()));
        MainWindowFixture::Options options;
        if (stored.isValid())
            options.settings.push_back({QStringLiteral("MainWindow/previewstyle"), stored});
        open(std::string(), options);
        QStringList checked;
        for (HMModuleButton* b : window().findChildren<HMModuleButton*>())
            if (b->isChecked() && QStringList({"Before", "After", "Compare", "Split"}).contains(b->text()))
                checked << b->text();
        EXPECT_EQ(checked, QStringList{QString::fromLatin1(mode)});
        dropWindow();
    }
}

// ---- imported files

TEST_F(MainWindowLifecycleTest, AnImportAsksBeforeItReplacesAndNeverLeavesHalfAFile)
{
    open();
    const std::filesystem::path from = std::filesystem::path(f->stylets.folder.dir) / "import";
    const std::filesystem::path to = std::filesystem::path(f->stylets.folder.dir) / "target";
    std::filesystem::create_directories(from);
    std::filesystem::create_directories(to);
    const auto write = [](const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    };
    const std::string warmRecipe = "Warm\nwarm:Warm\n\\shown\n\tamount\t70\n";
    struct Case {
        const char* what;
        const char* file;
        int kind;
        std::string source;  // the imported file's text
        std::string old;     // the file already there ("" none)
        int answer;          // to the overwrite question (-1: none asked)
        bool result;
        bool replaced;       // the target now holds the import
        bool notice;         // the problem notice was shown
    };
    const Case cases[] = {
        {"new recipe", "Warm.ovs", 1, warmRecipe, "", -1, true, true, false},
        {"recipe over one, No", "Warm.ovs", 1, warmRecipe, "old", 0, false, false, false},
        {"recipe over one, Yes", "Warm.ovs", 1, warmRecipe, "old", 1, true, true, false},
        {"stylet over one, Yes", "a.b.stylet", 2, "<hm/>", "old", 1, true, true, false},
        {"recipe that does not read", "Bad.ovs", 1, "Bad\nnosuch:No\n", "", -1, false, false, true},
        {"other kind", "x.txt", 0, "x", "", -1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        util::ScriptedDialogLayer script;
        write(from / c.file, c.source);
        std::filesystem::remove(to / c.file);
        if (!c.old.empty())
            write(to / c.file, c.old);
        if (c.answer >= 0)
            script.answer(c.answer);
        EXPECT_EQ(window().copyUserImportFile(to.string(), from.string(), c.file, c.kind), c.result);
        EXPECT_EQ(script.answersLeft(), 0u);
        if (c.answer >= 0) {
            ASSERT_FALSE(script.prompts().empty());
            const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
            EXPECT_EQ(script.prompts().front().text.toStdString(),
                      "Sorry! There's already a file named " + stem + ". Would you like to overwrite it?");
        }
        const bool exists = std::filesystem::exists(to / c.file);
        if (c.replaced)
            EXPECT_TRUE(c.kind == 2 ? readFile(to / c.file) == c.source
                                    : readFile(to / c.file).find("\tamount\t70") != std::string::npos);
        else
            EXPECT_EQ(exists ? readFile(to / c.file) : std::string(), c.old);
        EXPECT_EQ(!script.prompts().empty() && script.prompts().back().kind == util::ScriptedDialogLayer::Kind::Information,
                  c.notice);
    }

    // A disk that fills up keeps the old stylet whole, with nothing beside it.
    util::ScriptedDialogLayer script;
    script.answer(1);
    write(from / "full.stylet", std::string(100000, 'x'));
    write(to / "full.stylet", "old");
    ReplacingFile::SystemCalls full = ReplacingFile::defaultSystemCalls();
    full.write = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    ReplacingFile::setSystemCalls(full);
    const bool copied = window().copyUserImportFile(to.string(), from.string(), "full.stylet", 2);
    ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());
    EXPECT_FALSE(copied);
    EXPECT_EQ(readFile(to / "full.stylet"), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(to))
        ++entries;
    EXPECT_EQ(entries, 3);  // Warm.ovs, a.b.stylet, full.stylet
}

} // namespace
} // namespace hm

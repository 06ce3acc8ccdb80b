// The render window over a real engine: every way out of a render ends the window's
// loop with the engine idle and the right result code, and only a finished render is
// marked to be handed on.

#include "orvane/gui/qt/SilentWindow.h"

#include "tincture/CountingPixelPool.h"
#include "tincture/EngineHarness.h"
#include "tincture/GraphTestNode.h"
#include "tincture/stylet/StyletFixtures.h"

#include "tincture/Image.h"
#include "tincture/OrvaneEngineFactory.h"
#include "util/qt/HMProgressBar.h"

#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace hm {
namespace {

using test::HookBlueprint;
using test::stylet;

class SilentWindowTest : public ::testing::Test {
protected:
    SilentWindowTest()
    {
        test::writeText(folder.path("looks.stylet"),
                        test::styletFile({stylet("inv", "Inv", "", "<in id=\"in\"/><invert id=\"i\" source=\"in\"/><out source=\"i\"/>"),
                                          stylet("soft", "Soft", "", "<in id=\"in\"/><blur id=\"b\" source=\"in\" radius_type=\"absolute\"><radius>3</radius></blur><out source=\"b\"/>")}));
        std::vector<FailedStyletFile> failed;
        engine = OrvaneEngineFactory::makeEngine(folder.dir, pixels, 2, &failed);
        EXPECT_TRUE(failed.empty());
    }
    ~SilentWindowTest() override
    {
        input.reset();
        output.reset();
        engine->shutdownNow();
    }

    void makeImages(int width, int height)
    {
        input = Image::createAtOrigin(*pixels, {width, height}, ColorModeRGB8());
        test::paintPattern(*input, 3);
    }

    RecipePackagePtr recipe(const std::string& text) { return RecipePackage::loadFromString(text, engine); }
    static RecipePackagePtr hookRecipe(HookBlueprint::Setup setup)
    {
        const auto bp = boost::make_shared<HookBlueprint>(std::move(setup));
        return RecipePackage::ofStylet(bp, bp->knobGroups());
    }

    // Runs the window's loop until finished(); `before` runs just before the window is
    // made, `act` on the GUI thread once `ready` holds (polled every millisecond).
    void run(const RecipePackagePtr& r, std::function<bool()> ready = {}, std::function<void(SilentWindow&)> act = {},
             std::function<void()> before = {})
    {
        code = 12345;
        // Each render writes into a new output, as the editor's does.
        window.reset();
        output = makeBackedImage(*pixels, input->bounds(), ColorModeRGB8(), {1, 1});
        if (before)
            before();
        window = std::make_unique<SilentWindow>(engine, &code, input, output, r);
        if (write)
            window->setWrite(write);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(window->dialog()->isVisible());
        QEventLoop loop;
        QObject::connect(window.get(), &SilentWindow::finished, &loop, &QEventLoop::quit);
        QTimer poll;
        if (act) {
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (ready()) {
                    poll.stop();
                    act(*window);
                }
            });
            poll.start(1);
        }
        QTimer::singleShot(30000, &loop, [&] {
            ADD_FAILURE() << "the window never finished";
            loop.quit();
        });
        loop.exec();
        EXPECT_EQ(engine->outstandingSubmissions(), 0);
        EXPECT_FALSE(window->dialog()->isVisible());
        engine->rejectAllNewSubmissions(false);
    }

    test::ScratchFolder folder;
    boost::shared_ptr<test::CountingPixelPool> pixels = boost::make_shared<test::CountingPixelPool>();
    EnginePtr engine;
    ImagePtr input, output;
    ReturnCode code = 0;
    std::function<void()> write;  // the window's write, when set
    std::unique_ptr<SilentWindow> window;
};

TEST_F(SilentWindowTest, AFinishedRenderIsZeroWithTheShownStyletsPixels)
{
    makeImages(700, 300);
    // "soft" is hidden: the output is the input inverted, and nothing else.
    run(recipe("Look\ninv:Inv\n\\shown\nsoft:Soft\n"));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(window->renderFinished());
    EXPECT_EQ(window->dialog()->progressBar->minimum(), 0);
    EXPECT_EQ(window->dialog()->progressBar->maximum(), 100);
    long wrong = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 700; ++x)
            for (int c = 0; c < 3; ++c)
                wrong += output->pixelAt(x, y)[c] != 255 - input->pixelAt(x, y)[c];
    EXPECT_EQ(wrong, 0);
}

// Cancel by the button, by the dialog's window frame and by closing the window: all
// stop the workers, end with -128 and hand nothing on.
TEST_F(SilentWindowTest, EveryCancelMidRenderIsMinus128WithTheEngineIdle)
{
    makeImages(3072, 2048);  // 96 tiles of 3 ms on two workers
    struct Case {
        const char* name;
        std::function<void(SilentWindow&)> act;
    };
    const Case cases[] = {
        {"Cancel button", [](SilentWindow& w) { QTest::mouseClick(w.dialog()->cancelButton, Qt::LeftButton); }},
        {"dialog closed", [](SilentWindow& w) { w.dialog()->close(); }},
        {"window closed", [](SilentWindow& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> tiles{0};
        run(hookRecipe([&](test::GraphTestNode& n) {
                n.onRun = [&](const test::GraphTestNode&, GraphRunnerContext&, const TilePtr&, TileSources&) {
                    ++tiles;
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                };
            }),
            [&] { return tiles.load() > 0; }, c.act);
        EXPECT_EQ(code, -128);
        EXPECT_FALSE(window->renderFinished());
        EXPECT_LT(tiles.load(), 96);
    }
}

TEST_F(SilentWindowTest, FailuresAndRefusalsEndTheWindowWithTheirCodes)
{
    makeImages(600, 400);
    struct Case {
        const char* name;
        std::function<RecipePackagePtr()> recipe;
        std::function<void()> before;
        ReturnCode expected;
    };
    const Case cases[] = {
        // The job is refused: its cancelled report, without an error, is no render.
        {"refused", [&] { return recipe("Look\ninv:Inv\n\\shown\n"); },
         [&] { engine->rejectAllNewSubmissions(true); }, -128},
        {"pool exhausted", [&] { return recipe("Look\nsoft:Soft\n\\shown\ninv:Inv\n\\shown\n"); },
         [&] { pixels->failNext = 1 << 30; }, -108},
        {"stylet throws",
         [&] {
             return hookRecipe([](test::GraphTestNode& n) {
                 n.onRun = [](auto&&...) { throw std::runtime_error("broken stylet"); };
             });
         },
         [] {}, -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.recipe(), {}, {}, c.before);
        pixels->failNext = 0;
        EXPECT_EQ(code, c.expected);
        EXPECT_FALSE(window->renderFinished());
    }
}

// The write of a finished render runs off the GUI thread while the dialog stays up and
// the loop turns; Cancel, Escape and a frame close do nothing then, and the window ends
// once the write has returned, with what it threw.
TEST_F(SilentWindowTest, TheWriteRunsBesideTheDialogAndCannotBeCutShort)
{
    makeImages(300, 200);
    std::atomic<bool> writing{false}, release{false};
    std::thread::id writeThread;
    write = [&] {
        writeThread = std::this_thread::get_id();
        writing = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    bool checked = false;
    run(recipe("Look\ninv:Inv\n\\shown\n"), [&] { return writing.load(); }, [&](SilentWindow& w) {
        util::HMProgressBar& d = *w.dialog();
        EXPECT_FALSE(d.cancelButton->isEnabled());
        QTest::keyClick(&d, Qt::Key_Escape);
        d.cancelButton->click();
        d.close();
        QTest::qWait(20);
        EXPECT_TRUE(d.isVisible());
        checked = true;
        release = true;
    });
    EXPECT_TRUE(checked);
    EXPECT_NE(writeThread, std::this_thread::get_id());
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(window->renderFinished());
    EXPECT_FALSE(window->writeFailure());

    write = [] { throw std::runtime_error("the disk is full"); };
    run(recipe("Look\ninv:Inv\n\\shown\n"));
    ASSERT_TRUE(window->writeFailure());
    EXPECT_THROW(std::rethrow_exception(window->writeFailure()), std::runtime_error);
}

// Before the run has tiles its progress is 0 of 0: the bar stays as it was.
TEST_F(SilentWindowTest, NoProgressBeforeTheRunHasTiles)
{
    makeImages(300, 300);
    test::Gate preflight;
    const RecipePackagePtr r = hookRecipe([&](test::GraphTestNode& n) {
        n.onPreflight = [&](const test::GraphTestNode&, GraphRunnerContext&) { preflight.wait(); };
    });
    run(r, [] { return true; },
        [&](SilentWindow& w) {
            const int before = w.dialog()->progressBar->value();
            w.timerFired();
            EXPECT_EQ(w.dialog()->progressBar->value(), before);
            preflight.open();
        });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(window->renderFinished());
}

} // namespace
} // namespace hm

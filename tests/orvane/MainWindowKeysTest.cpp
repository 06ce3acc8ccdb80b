// The window's key commands as a hand gives them to the recipe editor: each press acts
// once, a typed number shows in its row at once, and the zoom keys leave the knobs.

#include "MainWindowFixture.h"
#include "ThumbnailLibraryFixture.h"

#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMParamItem.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/KeyboardSink.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/StyletDraggingLabel.h"
#include "orvane/gui/qt/StyletView.h"
#include "tincture/io/IoFixtures.h"
#include "util/qt/DialogLayer.h"

#include <QMimeData>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace hm {
namespace {

using test::MainWindowFixture;

// Answers every name prompt with `answer`, holding it open past the key-repeat gate
// first: the gate's timer fires while a prompt waits for the hand.
class SlowPrompts : public util::DialogLayer {
public:
    explicit SlowPrompts(KeyboardSink* sink) : sink_(sink), previous_(install(this)) {}
    ~SlowPrompts() override { install(previous_); }

    std::optional<QString> answer;
    int asked = 0;

    std::optional<QString> askText(const QString&, const QString&) override
    {
        ++asked;
        sink_->keyRepeatDelayFired();
        return answer;
    }
    void information(const QString&) override {}
    int question(const QString&) override { return 1; }
    QString existingDirectory(QWidget*, const QString&) override { return {}; }
    QStringList openFileNames(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    void critical(const QString&, const QString&, const QString&) override {}

private:
    KeyboardSink* sink_;
    DialogLayer* previous_;
};

class MainWindowKeysTest : public ::testing::Test {
protected:
    MainWindowKeysTest()
    {
        test::useBadgeAssets(assets.dir);
        f = std::make_unique<MainWindowFixture>();
        window().makeVisible();
        QTest::qWait(0);
    }
    ~MainWindowKeysTest() override
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return f->engine()->outstandingSubmissions() == 0 && window().watcher()->outstanding() == 0; },
            10000));
    }

    MainWindow& window() const { return *f->window; }
    StyletView* editor() const { return window().recipeStyletView(); }
    HMModuleButton* button(const char* text) const
    {
        for (HMModuleButton* b : window().findChildren<HMModuleButton*>())
            if (b->text() == QLatin1String(text))
                return b;
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }
    // "warm" added to the recipe, the cursor on its first knob (amount, 0..100 at 50).
    QModelIndex warmAmount()
    {
        auto library = std::make_unique<ThumbnailModel>(f->paths);
        library->setEngine(f->engine());
        const BlueprintPtr bp = f->engine()->getBlueprint("warm");
        const RecipePackagePtr package = RecipePackage::ofStylet(bp, bp->knobGroups());
        package->states.push_back({true, false, false, ""});
        library->appendBlueprint(package, 0, 0);
        window().addMimeDataToRecipe(QSharedPointer<QMimeData>(library->mimeData({library->index(0, 0)})));
        RecipeModel& recipe = *window().recipeModel();
        const QModelIndex amount = recipe.index(0, 0, recipe.index(recipe.rowCount() - 1, 0));
        editor()->changeCurrentFocus(amount);
        return amount;
    }
    HMParamItem* rowShowing(const QModelIndex& index) const
    {
        for (HMParamItem* row : editor()->viewport()->findChildren<HMParamItem*>())
            if (row->modelIndex() == index && row->isVisible())
                return row;
        return nullptr;
    }

    test::ScratchFolder assets;
    std::unique_ptr<MainWindowFixture> f;
};

// Fault caught: the press went on from the recipe editor to the window, and a prompt
// that had stayed open past the repeat gate let it save a second time.
TEST_F(MainWindowKeysTest, OneSavePressAsksForTheNameOnce)
{
    SlowPrompts prompts(window().findChild<KeyboardSink*>());
    const struct {
        const char* what;
        std::function<void()> press;
        std::optional<QString> answer;
    } cases[] = {
        {"Control+S, cancelled", [&] { QTest::keyClick(editor(), Qt::Key_S, Qt::ControlModifier); }, std::nullopt},
        {"Control+S, named", [&] { QTest::keyClick(editor(), Qt::Key_S, Qt::ControlModifier); }, "sunset"},
        {"the Save button", [&] { QTest::mouseClick(button("Save"), Qt::LeftButton); }, "dusk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.asked = 0;
        prompts.answer = c.answer;
        c.press();
        EXPECT_EQ(prompts.asked, 1);
    }
}

// Fault caught: the typed value reached the recipe (and the preview) while its row
// kept painting the old one.
TEST_F(MainWindowKeysTest, ATypedNumberShowsInItsRowAtOnce)
{
    const QModelIndex amount = warmAmount();
    QTest::keyClick(editor(), Qt::Key_4);
    QTest::keyClick(editor(), Qt::Key_2);
    ASSERT_EQ(amount.data(ValueRole).toDouble(), 42);
    HMParamItem* row = rowShowing(amount);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->slider->value(), 42);
    EXPECT_EQ(row->valueLabel->text(), QStringLiteral("42%"));
    // What it paints is what a row freshly bound to the recipe paints.
    const QImage shown = row->grab().toImage();
    editor()->layoutItemWidgets();
    EXPECT_EQ(rowShowing(amount)->grab().toImage(), shown);

    QTest::keyClick(editor(), Qt::Key_Right);
    EXPECT_EQ(amount.data(ValueRole).toDouble(), 52);
    EXPECT_EQ(rowShowing(amount)->valueLabel->text(), QStringLiteral("52%"));
}

// Fault caught: Control with plus or minus also stepped the current knob.
TEST_F(MainWindowKeysTest, TheZoomKeysLeaveTheKnobs)
{
    const QModelIndex amount = warmAmount();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* zoom;  // the zoom button checked afterwards
    } cases[] = {
        {Qt::Key_Plus, Qt::ControlModifier, "Full"},
        {Qt::Key_Minus, Qt::ControlModifier, "Fit"},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "Full"},
        {Qt::Key_Minus, Qt::ControlModifier, "Fit"},
        {Qt::Key_Equal, Qt::ControlModifier, "Full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QTest::keyClick(editor(), Qt::Key(c.key), c.modifiers);
        EXPECT_TRUE(button(c.zoom)->isChecked());
        EXPECT_EQ(amount.data(ValueRole).toDouble(), 50);
        EXPECT_EQ(rowShowing(amount)->valueLabel->text(), QStringLiteral("50%"));
    }
    // Without Control the same keys step the knob.
    QTest::keyClick(editor(), Qt::Key_Plus);
    EXPECT_EQ(amount.data(ValueRole).toDouble(), 60);
}

// Normal keys are normal use: the terminal hears nothing of them (Control+Y printed the
// focused widget's address and size).
TEST_F(MainWindowKeysTest, KeysPrintNothingToTheTerminal)
{
    warmAmount();
    testing::internal::CaptureStderr();
    QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier);
    window().findChild<KeyboardSink*>()->keyRepeatDelayFired();
    QTest::keyClick(&window(), Qt::Key_Y, Qt::ControlModifier);
    QTest::qWait(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace hm

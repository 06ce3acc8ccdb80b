/*
 * Recipe text is turned into drag data by a library model, dropped on the recipe model, and read
 * back as text through createRecipeBlueprint, so most checks compare text with text. Both models
 * must use the same loaded engine, since the stylets named in the text come from it. Edits between
 * drop and read-back go through setData, which shows how values, names and the current mark reach
 * the package. A last test checks the number clamp by itself, without any model.
 */
#include "orvane/gui/qt/RecipeModel.h"

#include "orvane/gui/qt/ItemRoles.h"
#include "SmallLooks.h"
#include "tincture/NumberVal.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <cmath>
#include <memory>
#include <sstream>

namespace hm {
namespace {

struct RecipeModelTest : ::testing::Test {
    RecipeModelTest()
    {
        // The stylet file has to be written before load() reads it, and the engine is handed to
        // the models only after that, so that they find "warm" and "cool" in it.
        looks.write("looks.stylet", test::warmAndCoolStylets());
        looks.load();
        model.setEngine(looks.engine);
        library.setEngine(looks.engine);
    }

    RecipePackagePtr recipe(const std::string& text) { return RecipePackage::loadFromString(text, looks.engine); }
    // The drag data of a library row holding text.
    std::unique_ptr<QMimeData> dragOf(const std::string& text, bool replace)
    {
        // Clearing first makes the new item the only library row, which is why index (0, 0) below
        // is sure to be the one just made.
        library.clear();
        library.makeItem(recipe(text), replace, {}, -1);
        // mimeData returns a new object that belongs to the caller, hence the unique_ptr around
        // it.
        return std::unique_ptr<QMimeData>(library.mimeData({library.index(0, 0)}));
    }
    void drop(const std::string& text, bool replace, int row)
    {
        const auto data = dragOf(text, replace);
        // False is the expected answer even for a drop that worked; success shows in the model's
        // rows, not in this result.
        EXPECT_FALSE(model.dropMimeData(data.get(), Qt::CopyAction, row, 0, {}));
    }
    // The package's text without its id line.
    static std::string textOf(const RecipePackagePtr& package)
    {
        std::ostringstream s;
        package->writeToStream(s);
        // Nothing is cut off here: the written text already starts at the first stylet, so a test
        // comparing it with a loaded text must strip that text's first line.
        return s.str();
    }
    std::string rowsText() { return textOf(model.createRecipeBlueprint()); }

    // Members are built in this order and destroyed in reverse: both models take paths in their
    // initializers, so it must stand before them, and they are gone before paths and looks are.
    test::StyletEngine looks;
    PathHelper paths;
    RecipeModel model{paths};
    ThumbnailModel library{paths};
};

// The first line is the recipe's id. Each stylet follows as "id:Name", then its backslash flags,
// then one tabbed line per knob with its value; \currentKnob comes after the knob line it marks.
const std::string kTwo = "Two\nwarm:Warm\n\\shown\n\tamount\t10\n\ttint\t1\ncool:Cool\n\tdepth\t2\n";
// "warm" appears twice with different values, so a test using this text fails if rows are matched
// by stylet name instead of by position.
const std::string kThree = "Three\nwarm:Warm\n\\shown\n\\expanded\n\tamount\t20\n\ttint\t-2\n"
                           "cool:Cool\n\\shown\n\\currentStylet\n\tdepth\t9\n\\currentKnob\n"
                           "warm:Warm\n\tamount\t80\n\ttint\t3\n";

TEST_F(RecipeModelTest, AWholeRecipeDroppedReplacesTheRowsOneStyletEach)
{
    drop(kTwo, false, 0);
    ASSERT_EQ(2, model.rowCount());
    drop(kThree, true, 2);
    // Three rows rather than five: the replacing drop removes the two from kTwo, although it was
    // aimed at row 2, behind them.
    ASSERT_EQ(3, model.rowCount());
    // Values, shown, expanded and current flags survive the drop and the way back.
    EXPECT_EQ(kThree.substr(kThree.find('\n') + 1), rowsText());
    const QModelIndex cool = model.index(1, 0);
    EXPECT_EQ("cool", cool.data(NameRole).toString());
    EXPECT_TRUE(model.index(0, 0).data(ExpandedRole).toBool());
    EXPECT_FALSE(model.index(2, 0).data(ShownRole).toBool());
    // The text marks both the stylet and its knob, but in the model only the knob row is current;
    // the stylet's mark is derived from it when the text is written.
    EXPECT_TRUE(model.index(0, 0, cool).data(CurrentRole).toBool());
    EXPECT_FALSE(cool.data(CurrentRole).toBool());
    EXPECT_DOUBLE_EQ(80, model.index(0, 0, model.index(2, 0)).data(ValueRole).toDouble());
}

TEST_F(RecipeModelTest, OneStyletInsertsAtItsRowKeepingValuesAndFlags)
{
    drop(kThree, true, 0);
    drop("warm\nwarm:Warm\n\\expanded\n\tamount\t7\n\ttint\t-1\n", false, 1);
    // Row -1 appends. The counts go from 3 to 4 with the insert at row 1, then to 5 here.
    drop("cool\ncool:Cool\n\\shown\n\tdepth\t4\n", false, -1);
    EXPECT_EQ("warm:Warm\n\\shown\n\\expanded\n\tamount\t20\n\ttint\t-2\n"
              "warm:Warm\n\\expanded\n\tamount\t7\n\ttint\t-1\n"
              "cool:Cool\n\\shown\n\\currentStylet\n\tdepth\t9\n\\currentKnob\n"
              "warm:Warm\n\tamount\t80\n\ttint\t3\n"
              // Every position of the current stylet is marked, as the package does.
              "cool:Cool\n\\shown\n\\currentStylet\n\tdepth\t4\n\\currentKnob\n",
              rowsText());
    EXPECT_TRUE(model.index(1, 0).data(ExpandedRole).toBool());
    EXPECT_FALSE(model.index(1, 0).data(ShownRole).toBool());

    // Nothing to decode reads as an empty recipe: nothing changes.
    QMimeData plain;
    plain.setText("cool");
    EXPECT_FALSE(model.dropMimeData(&plain, Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(5, model.rowCount());
    // A bad row is an error, not a crash.
    const auto data = dragOf(kTwo, false);
    // Row 7 is past the five rows present. The drag data is made beforehand, so the exception can
    // come only from the drop.
    EXPECT_THROW(model.dropMimeData(data.get(), Qt::CopyAction, 7, 0, {}), std::logic_error);
}

TEST_F(RecipeModelTest, CreateRecipeBlueprintTable)
{
    // Knobs are child rows of their stylet's row, so the knob number is the row and the stylet's
    // index is the parent.
    const auto setValue = [&](int row, int knob, QVariant v) {
        model.setData(model.index(knob, 0, model.index(row, 0)), v, ValueRole);
    };
    const auto setFlag = [&](QModelIndex i, bool on) { model.setData(i, on, CurrentRole); };
    const struct {
        const char* name;
        std::function<void()> edit;
        std::string text;
        // What createRecipeBlueprint must print, compared exactly. Empty means silence, which
        // separates a nameless row, dropped without a word, from a stylet that is not installed,
        // which is reported.
        std::string stderrText;
    } cases[] = {
        {"as dropped", [] {}, "warm:Warm\n\\shown\n\tamount\t10\n\ttint\t1\ncool:Cool\n\tdepth\t2\n", ""},
        {"values held to the knob's range",
         [&] {
             // Out-of-range values land on the nearer bound, 250 on 100 and -1e300 on -10, while
             // NaN falls to the minimum, here 0.
             setValue(0, 0, 250.0);
             setValue(0, 1, -1e300);
             setValue(1, 0, std::nan(""));
         },
         "warm:Warm\n\\shown\n\tamount\t100\n\ttint\t-10\ncool:Cool\n\tdepth\t0\n", ""},
        {"values as the rows show them",
         [&] {
             setValue(0, 0, 0.5);
             setValue(0, 1, -3.4);
             setValue(1, 0, 2.25);
         },
         "warm:Warm\n\\shown\n\tamount\t0.5\n\ttint\t-3.4\ncool:Cool\n\tdepth\t2.25\n", ""},
        {"current stylet", [&] { setFlag(model.index(1, 0), true); },
         "warm:Warm\n\\shown\n\tamount\t10\n\ttint\t1\ncool:Cool\n\\currentStylet\n\tdepth\t2\n", ""},
        {"a later current knob replaces an earlier stylet",
         [&] {
             // Only one index may be current: marking the knob under row 1 takes the mark from row
             // 0, so "warm" is written without \currentStylet.
             setFlag(model.index(0, 0), true);
             setFlag(model.index(0, 0, model.index(1, 0)), true);
         },
         "warm:Warm\n\\shown\n\tamount\t10\n\ttint\t1\ncool:Cool\n\\currentStylet\n\tdepth\t2\n\\currentKnob\n", ""},
        {"unknown stylet left out",
         [&] { model.setData(model.index(0, 0), "gone", NameRole); },
         "cool:Cool\n\tdepth\t2\n",
         "the look \"gone\" is not installed, so the recipe leaves it out: install it again, or choose another "
         "look\n"},
        {"nameless row left out quietly",
         [&] { model.setData(model.index(1, 0), QVariant(), NameRole); },
         "warm:Warm\n\\shown\n\tamount\t10\n\ttint\t1\n", ""},
    };
    for (const auto& c : cases) {
        // A replacing drop gives each case fresh rows, so one case's edits cannot leak into the
        // next.
        drop(kTwo, true, 0);
        c.edit();
        // Capture starts after the edit, so the text compared is what building the package prints.
        testing::internal::CaptureStderr();
        const RecipePackagePtr package = model.createRecipeBlueprint();
        EXPECT_EQ(c.stderrText, testing::internal::GetCapturedStderr()) << c.name;
        EXPECT_EQ("new recipe", package->blueprint->id) << c.name;
        EXPECT_EQ("new recipe", package->blueprint->info.name) << c.name;
        EXPECT_EQ(c.text, textOf(package)) << c.name;
    }

    // A knob the stylet lacks is a clear error.
    drop(kTwo, true, 0);
    model.setData(model.index(0, 0, model.index(1, 0)), "width", NameRole);
    try {
        model.createRecipeBlueprint();
        FAIL() << "no error for a knob the stylet lacks";
    } catch (const std::runtime_error& e) {
        // The row in the message counts from zero: row 1 is the second stylet, whose "depth" knob
        // was renamed above.
        EXPECT_STREQ("recipe row 1: stylet \"cool\" has no knob \"width\"", e.what());
    }

    RecipeModel empty(paths);
    empty.setEngine(looks.engine);
    // With no rows the result is still a package, named as usual, not a null pointer.
    const RecipePackagePtr none = empty.createRecipeBlueprint();
    EXPECT_EQ("new recipe", none->blueprint->info.name);
    EXPECT_EQ(0u, none->blueprint->styletCount());
    EXPECT_TRUE(none->states.empty());
}

TEST(NumberValClamp, HeldToTheInterfaceRangeEitherWayRound)
{
    const NumberVal forward(0, 1, -10, 10, 0), backward(0, 1, 10, -10, 0);
    for (const NumberVal* n : {&forward, &backward}) {
        EXPECT_EQ(-10, n->clamped(-11));
        EXPECT_EQ(10, n->clamped(1e308));
        EXPECT_EQ(2.5, n->clamped(2.5));
        // NaN compares false with everything, so it needs a defined result: the lower bound, even
        // for the object whose bounds were given as 10, -10.
        EXPECT_EQ(-10, n->clamped(std::nan("")));
    }
}

} // namespace
} // namespace hm

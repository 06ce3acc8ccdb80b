// The categorized model walks its categories' items as one list, finds a name in the
// first category that holds it and announces every change; its filter hides "basics"
// and the categories without a matching item.

#include "orvane/gui/qt/ThumbnailCanvasModel.h"

#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/ThumbnailProxyModel.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <utility>

namespace hm {
namespace {

using test::stylet;

// Loads five looks and a stylet called basics into an engine and gives the model that engine.
// Every look's name is its id followed by a second word, so a lookup by id cannot succeed by
// matching the stylet's name instead.
struct ThumbnailCanvasModelTest : ::testing::Test {
    ThumbnailCanvasModelTest()
    {
        std::vector<std::string> stylets;
        for (const char* id : {"warm", "cool", "grain", "fade", "sepia", "basics"})
            stylets.push_back(stylet(id, std::string(id) + " look", "", test::copyChain()));
        looks.write("looks.stylet", test::styletFile(stylets));
        looks.load();
        model.setEngine(looks.engine);
    }

    // A category row holding one item per id, as the structure builds it.
    void addCategory(const QString& name, const std::vector<std::string>& ids)
    {
        auto* header = new QStandardItem(name);
        // Set while the header is still outside the model, so opening the category is not
        // announced as a change.
        header->setData(true, CategoryVisibleRole);
        // The header must be in the model before the loop: header->index() is invalid until then,
        // and the items would have no category to go under. The model owns the header from here
        // on.
        model.appendRow(header);
        for (const std::string& id : ids)
            model.makeItem(RecipePackage::loadFromString(id + "\n" + id + ":" + id + " look\n", looks.engine), false,
                           header->index(), -1);
    }

    std::string nameAt(const QModelIndex& i) const { return i.data(NameRole).toString().toStdString(); }

    test::StyletEngine looks;
    PathHelper paths;
    // Declared after paths, which its constructor takes, so it is built later and destroyed
    // earlier.
    ThumbnailCanvasModel model{paths};
};

// The three categories hold 2, 0 and 5 items, which gives 7. Headers do not count, and the empty
// category in the middle must be stepped over: n = 2 is the first item of category row 2.
TEST_F(ThumbnailCanvasModelTest, ItemsOfAllCategoriesCountAsOneList)
{
    addCategory("First", {"warm", "cool"});
    addCategory("Empty", {});
    addCategory("Third", {"grain", "fade", "sepia", "warm", "basics"});
    EXPECT_EQ(7, model.count());

    // n -> (category row, child row); past either end there is no item.
    const std::pair<int, int> places[] = {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}};
    for (int n = 0; n < 7; ++n) {
        const QModelIndex item = model.indexForRow(n);
        ASSERT_TRUE(item.isValid()) << n;
        EXPECT_EQ(places[n].first, item.parent().row()) << n;
        EXPECT_EQ(places[n].second, item.row()) << n;
    }
    EXPECT_FALSE(model.indexForRow(7).isValid());
    // A negative number must be refused as well, not taken for an item of the first category.
    EXPECT_FALSE(model.indexForRow(-1).isValid());

    EXPECT_EQ("grain", model.blueprintAt(2)->blueprint->id);
    EXPECT_EQ("basics", model.blueprintAt(6)->blueprint->id);
    // Past the end blueprintAt throws, while indexForRow answers with an invalid index.
    EXPECT_THROW(model.blueprintAt(7), std::logic_error);
}

// The empty category comes first, so the expected place is category row 1, child row 1; a search
// that stops at a category without items would fail here.
TEST_F(ThumbnailCanvasModelTest, ANameInTwoCategoriesIsFoundInTheFirst)
{
    addCategory("Empty", {});
    addCategory("First", {"cool", "warm"});
    addCategory("Second", {"warm"});
    const QModelIndex warm = model.indexNamed("warm");
    EXPECT_EQ(1, warm.parent().row());
    EXPECT_EQ(1, warm.row());
    EXPECT_EQ("warm", model.blueprintNamed("warm")->blueprint->id);
    // Caught by hand instead of with EXPECT_THROW so that the message can be compared, including
    // the name that was asked for.
    try {
        model.indexNamed("Warm");
        FAIL() << "a name differing in case was found";
    } catch (const ThumbnailModel::NotFound& e) {
        EXPECT_STREQ("ThumbnailModel not found: Warm", e.what());
    }
    // The engine knows grain, but no category holds it: the lookup covers the items in the model,
    // not the loaded stylets.
    EXPECT_THROW(model.blueprintNamed("grain"), ThumbnailModel::NotFound);
}

TEST_F(ThumbnailCanvasModelTest, SetDataAnnouncesTheChangeBeforeItHappens)
{
    addCategory("First", {"warm"});
    const QModelIndex header = model.index(0, 0);
    std::vector<std::pair<int, bool>> seen;  // role, open state at the announcement
    // Reads the role while the signal is being delivered. It must still be the old value, true, or
    // a listener could not save the state from before the change.
    QObject::connect(&model, &ThumbnailCanvasModel::dataAboutToChange, [&](const QModelIndex& i, int role) {
        EXPECT_EQ(header, i);
        seen.emplace_back(role, i.data(CategoryVisibleRole).toBool());
    });
    EXPECT_TRUE(model.setData(header, false, CategoryVisibleRole));
    // Comparing the whole list also proves that the change was announced exactly once.
    EXPECT_EQ((std::vector<std::pair<int, bool>>{{CategoryVisibleRole, true}}), seen);
    EXPECT_FALSE(header.data(CategoryVisibleRole).toBool());
}

// A category stays when one of its items matches, even if that item is basics and is itself
// hidden. That is why the filter "basics" gives two categories with no items under them, while a
// category without items does not appear.
TEST_F(ThumbnailCanvasModelTest, TheFilterShowsCategoriesWithAMatchingItemAndNeverBasics)
{
    addCategory("Warm and cool", {"warm", "basics", "cool"});
    addCategory("Empty", {});
    addCategory("Only basics", {"basics"});
    addCategory("Grainy", {"grain", "fade"});
    ThumbnailProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setDynamicSortFilter(true);

    // The categories shown, each with the names of its items shown.
    const auto shown = [&] {
        // Written from the proxy's rows alone, one line per category, so a comparison covers the
        // order, the hidden items and the hidden categories together.
        std::vector<std::string> out;
        for (int c = 0; c < proxy.rowCount(); ++c) {
            const QModelIndex category = proxy.index(c, 0);
            std::string line = category.data().toString().toStdString() + ":";
            for (int i = 0; i < proxy.rowCount(category); ++i)
                line += " " + nameAt(proxy.index(i, 0, category));
            out.push_back(line);
        }
        return out;
    };
    const struct {
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {
        {"", {"Warm and cool: warm cool", "Only basics:", "Grainy: grain fade"}},
        {"warm", {"Warm and cool: warm"}},
        {"basics", {"Warm and cool:", "Only basics:"}},
        {"^[fg]", {"Grainy: grain fade"}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        // One proxy serves all cases in turn, so each filter must also bring back what the last
        // one hid: after "warm" leaves one category, "basics" has to show a second one again.
        proxy.setFilterRegularExpression(QRegularExpression(c.filter));
        EXPECT_EQ(c.shown, shown()) << '"' << c.filter << '"';
    }
}

} // namespace
} // namespace hm

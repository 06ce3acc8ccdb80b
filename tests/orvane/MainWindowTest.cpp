// The main window as its constructor leaves it (tree, toggles, remembered sizes,
// forced preferences, first geometry), its panel toggles and splitter memory, the
// favourite flags of the library, the update notice and the panic.

#include "orvane/gui/qt/MainWindow.h"

#include "MainWindowFixture.h"
#include "util/qt/ModalAnswer.h"

#include "orvane/gui/qt/FavoritesPanel.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMModuleHistogram.h"
#include "orvane/gui/qt/HMModuleWidget.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/OrvaneSplitter.h"
#include "orvane/gui/qt/StyletLibrary.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "util/qt/HMUpdateDialog.h"
#include "util/qt/ScriptedDialogLayer.h"
#include "util/qt/VersionChecker.h"

#include <QScrollArea>
#include <QSettings>
#include <QStandardItem>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace hm {
namespace {

using test::MainWindowFixture;

// A fresh QSettings object sees what the window wrote through its own, as Qt shares pending
// changes within a process. A key nobody wrote gives an invalid QVariant, which toInt() turns into
// 0 and toBool() into false.
QVariant stored(const QString& key)
{
    return QSettings(QStringLiteral("Hollowmere!"), QStringLiteral("Orvane")).value(key);
}

// The tooltip is the button's only identity here, so rewording one in the window breaks these
// lookups. The comparison is exact, the first match wins, and no match gives null, which callers
// that click at once don't check.
HMButton* toggle(const MainWindow& window, const char* toolTip)
{
    for (HMButton* b : window.findChildren<HMButton*>())
        if (b->toolTip() == QLatin1String(toolTip))
            return b;
    return nullptr;
}

// Panels are told apart by the text on the right of their header, matched in full. Null means no
// panel carries that text.
HMModuleWidget* panel(const MainWindow& window, const char* header)
{
    for (HMModuleWidget* p : window.findChildren<HMModuleWidget*>())
        if (p->header->rightText() == QLatin1String(header))
            return p;
    return nullptr;
}

TEST(MainWindowTest, FreshSettingsGiveTheDefaultLayout)
{
    MainWindowFixture f;
    const MainWindow& w = *f.window;
    // Before any panic the result holds RC_CANCELLED; the panic tests rely on it changing from
    // there.
    EXPECT_EQ(f.result, RC_CANCELLED);
    EXPECT_EQ(w.mainSplitterSizes(), QList<int>({600, 600, 256}));
    for (const char* name : {"Stylet Library", "Basic Adjustments", "Favorites", "Histogram"}) {
        ASSERT_TRUE(toggle(w, name)) << name;
        EXPECT_TRUE(toggle(w, name)->isChecked()) << name;
    }
    for (const char* name : {"Basic Adjustments", "Favorites", "Histogram"}) {
        ASSERT_TRUE(panel(w, name)) << name;
        EXPECT_FALSE(panel(w, name)->isHidden()) << name;
    }
    EXPECT_FALSE(w.libraryPanel()->isHidden());
    EXPECT_EQ(w.geometry(), QRect(96, 52, 1728, 936));
    EXPECT_FALSE(w.isVisible());
    // The before pane stays closed until Compare opens it.
    EXPECT_TRUE(w.beforePane()->parentWidget()->parentWidget()->isHidden());
    EXPECT_EQ(w.engine(), f.engine());
}

TEST(MainWindowTest, StoredSettingsAreFollowedAndPreferencesForced)
{
    // The settings travel in the options because the window reads them while it is being built;
    // writing them after the fixture exists would come too late.
    MainWindowFixture::Options options;
    options.settings = {{"MainWindow/showlibrary", false},          {"MainWindow/showbasics", false},
                        {"MainWindow/mainsplitter/normalzero", 700}, {"MainWindow/mainsplitter/normalone", 410},
                        {"MainWindow/mainsplitter/normaltwo", 300},  {"MainWindow/geometry", QRect(10, 20, 900, 700)},
                        {"Preferences/slidersDefaultShown", false},  {"Preferences/backgroundColor", 40}};
    MainWindowFixture f(options);
    const MainWindow& w = *f.window;
    EXPECT_FALSE(toggle(w, "Stylet Library")->isChecked());
    EXPECT_TRUE(w.libraryPanel()->isHidden());
    EXPECT_EQ(w.mainSplitterSizes(), QList<int>({700, 410, 300}));
    EXPECT_FALSE(toggle(w, "Basic Adjustments")->isChecked());
    EXPECT_TRUE(panel(w, "Basic Adjustments")->isHidden());
    EXPECT_TRUE(toggle(w, "Favorites")->isChecked());
    EXPECT_EQ(w.geometry(), QRect(10, 20, 900, 700));
    // Both values went in different, false and 40, so finding true and 255 proves that the window
    // wrote them back to the settings and didn't just ignore them.
    EXPECT_EQ(stored("Preferences/slidersDefaultShown").toBool(), true);
    EXPECT_EQ(stored("Preferences/backgroundColor").toInt(), 255);
    // The preview's background is painted white, whatever grey was stored.
    auto* area = qobject_cast<QScrollArea*>(w.afterPane()->parentWidget()->parentWidget());
    // A scroll area's widget has the viewport as parent and the viewport has the scroll area,
    // hence the two steps up. A further wrapper around the pane would make the cast null and end
    // the test here.
    ASSERT_TRUE(area);
    // The fixed size makes sure that pixel (2, 2) lies inside the viewport. grab() renders a
    // widget without it being on screen, so the window can stay hidden.
    area->resize(300, 200);
    const QImage painted = area->viewport()->grab().toImage();
    EXPECT_EQ(painted.pixel(2, 2), qRgb(255, 255, 255));
}

// A window kept from a smaller screen opens as on a first start where the screen has room;
// one a user may work in is kept.
TEST(MainWindowTest, AStoredWindowTooSmallToUseOpensAsOnAFirstStart)
{
    // Width and height count separately. 720x720 is taller than the kept 900x700, so its width
    // rejects it; 1200x650 is wider, so its height does. The kept case pins the limits from the
    // other side: at most 900 wide and 700 high.
    for (const auto& [stored, opened] : {std::pair{QRect(40, 40, 720, 720), QRect(96, 52, 1728, 936)},
                                         std::pair{QRect(10, 20, 1200, 650), QRect(96, 52, 1728, 936)},
                                         std::pair{QRect(10, 20, 900, 700), QRect(10, 20, 900, 700)}}) {
        // Each case needs its own window, since stored geometry is followed only at construction.
        MainWindowFixture::Options options;
        options.settings = {{"MainWindow/geometry", stored}};
        MainWindowFixture f(options);
        EXPECT_EQ(f.window->geometry(), opened);
    }
}

TEST(MainWindowTest, PanelTogglesFlipAndStoreTheirPanels)
{
    MainWindowFixture f;
    MainWindow& w = *f.window;
    struct Case {
        const char* toolTip;
        const char* key;
        QWidget* panel;
    };
    // The keys must match the ones the window stores under. The table holds pointers into this
    // window, so it can't outlive the fixture.
    const Case cases[] = {{"Stylet Library", "MainWindow/showlibrary", w.libraryPanel()},
                          {"Basic Adjustments", "MainWindow/showbasics", panel(w, "Basic Adjustments")},
                          {"Favorites", "MainWindow/showfavorites", panel(w, "Favorites")},
                          {"Histogram", "MainWindow/showhistogram", w.histogramPanel()}};
    for (const Case& c : cases) {
        HMButton* button = toggle(w, c.toolTip);
        // Panels start shown, so the first click hides and the second shows again. Each case thus
        // leaves its panel as it found it for the next one.
        for (bool shown : {false, true}) {
            button->click();
            EXPECT_EQ(button->isChecked(), shown) << c.toolTip;
            // Compared as variants, not through toBool(): a key that was never written would also
            // read as false and let the hiding click pass.
            EXPECT_EQ(stored(QString::fromLatin1(c.key)), QVariant(shown)) << c.toolTip;
            EXPECT_EQ(c.panel->isHidden(), !shown) << c.toolTip;
        }
    }
}

// Drags a splitter handle sideways by dx, as a hand does.
void drag(QWidget* handle, int dx)
{
    // The press starts in the middle of the handle, in the handle's own coordinates. A negative dx
    // drags to the left.
    const QPoint from(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + QPoint(dx, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(dx, 0));
}

TEST(MainWindowTest, MovingTheSplitterKeepsTheHiddenLibrarysWidth)
{
    MainWindowFixture f;
    MainWindow& w = *f.window;
    OrvaneSplitter* splitter = w.mainSplitter();
    w.show();
    splitter->show();
    // A splitter gives a hidden pane no width and hides its handle, so every pane has to be shown
    // before sizes are set and a handle is dragged.
    for (int i = 0; i < splitter->count(); ++i)
        splitter->widget(i)->show();
    splitter->setSizes({800, 500, 300});
    QCoreApplication::processEvents();

    // Handle 1 stands between panes 0 and 1, so 100 to the left takes width from pane 0 and gives
    // it to the library in pane 1: 800 and 500 would become 700 and 600. Only "more than 500" is
    // asked, because setSizes() scales its numbers to the splitter's real width.
    drag(splitter->handle(1), -100);
    const int open = stored("MainWindow/mainsplitter/normalone").toInt();
    EXPECT_GT(open, 500);
    EXPECT_EQ(stored("MainWindow/mainsplitter/normalzero").toInt(), splitter->sizes()[0]);

    toggle(w, "Stylet Library")->click();
    ASSERT_TRUE(w.libraryPanel()->isHidden());
    // Its handle went with it; the next move comes from the other handle.
    splitter->setSizes({1000, 0, 300});
    // setSizes() emits no splitterMoved, so the slot is called by hand with what a move of handle
    // 2 would report: with pane 1 at no width, the handle's position is the width of pane 0.
    w.splitterHandlesMoved(splitter->sizes()[0], 2);
    EXPECT_EQ(stored("MainWindow/mainsplitter/normalzero").toInt(), splitter->sizes()[0]);
    // The hidden library measures 0 at this moment. Were that stored, the panel would come back
    // with no width, so the earlier value has to survive in the settings and in
    // mainSplitterSizes().
    EXPECT_EQ(stored("MainWindow/mainsplitter/normalone").toInt(), open);
    EXPECT_EQ(w.mainSplitterSizes()[1], open);
}

// Gives each test a window whose library holds a single category, "Looks", with the known items
// "cool" and "warm". The member f is built before the constructor body runs, so the body can
// already use the window.
class MainWindowFavoritesTest : public ::testing::Test {
protected:
    MainWindowFavoritesTest()
    {
        // The order matters: the category takes its items from the filled model, and the
        // categorized model is built from the categories, so filling comes first and building
        // last.
        ThumbnailStructure& library = *f.window->styletStructure();
        fillStyletLibrary(*library.model(), *f.engine());
        library.clearCategories();
        library.addCategoryFromModel("Looks", *library.model());
        library.buildCategorizedModel();
    }
    // Makes a row with a name and no recipe, enough where favourites are matched by NameRole. The
    // model that takes the row in owns it from then on.
    static QStandardItem* item(const char* name)
    {
        auto* row = new QStandardItem(QString::fromLatin1(name));
        row->setData(QString::fromLatin1(name), NameRole);
        return row;
    }
    // The favourite flag of every library item, by name.
    std::map<std::string, bool> flags() const
    {
        // Walks two levels, categories and the items below them. The map keeps one entry per name,
        // so for a name in several categories the last one visited decides.
        std::map<std::string, bool> all;
        const QAbstractItemModel& m = *f.window->styletCanvas()->model();
        for (int c = 0; c < m.rowCount(); ++c)
            for (int k = 0; k < m.rowCount(m.index(c, 0)); ++k) {
                const QModelIndex i = m.index(k, 0, m.index(c, 0));
                all[i.data(NameRole).toString().toStdString()] = i.data(FavoriteRole).toBool();
            }
        return all;
    }
    MainWindowFixture f;
};

TEST_F(MainWindowFavoritesTest, RemovingANameRemovesEveryRowOfIt)
{
    ThumbnailModel& favourites = *f.window->favoritesModel();
    // "warm" sits at rows 0, 2 and 4, so the first, a middle and the last row must go, while
    // "cool" and "basics" close up to rows 0 and 1 in their old order.
    for (const char* name : {"warm", "cool", "warm", "basics", "warm"})
        favourites.appendRow(item(name));
    f.window->removeFromFavorites(QStringLiteral("warm"), false);
    ASSERT_EQ(favourites.rowCount(), 2);
    EXPECT_EQ(favourites.index(0, 0).data(NameRole).toString(), QStringLiteral("cool"));
    EXPECT_EQ(favourites.index(1, 0).data(NameRole).toString(), QStringLiteral("basics"));
}

// The library's heart and a deleted recipe take a favourite off through the window:
// the next start must not bring it back.
TEST_F(MainWindowFavoritesTest, AFavouriteTakenOffIsGoneFromTheFile)
{
    ThumbnailModel& favourites = *f.window->favoritesModel();
    // Real recipes are loaded here, for "warm" the text "warm", a line break and "warm:warm",
    // because these rows must survive being saved and read back.
    for (const char* look : {"warm", "cool"})
        favourites.makeItem(RecipePackage::loadFromString(std::string(look) + "\n" + look + ":" + look + "\n",
                                                          f.engine()),
                            false, {}, -1);
    // Both favourites are on disk first, so a single row in the file later can only come from the
    // removal rewriting it.
    ASSERT_TRUE(f.window->findChild<FavoritesPanel*>()->saveToSettings());
    f.window->removeFromFavorites(QStringLiteral("warm"), false);

    // A separate model reads the file, so the check sees what a next start would find and not what
    // the window holds in memory.
    ThumbnailModel stored(f.paths);
    stored.setEngine(f.engine());
    ASSERT_TRUE(stored.readThumbnailsFromFile({}, f.paths.favoritesFile));
    ASSERT_EQ(stored.rowCount(), 1);
    EXPECT_EQ(stored.index(0, 0).data(NameRole).toString(), QStringLiteral("cool"));
    std::filesystem::remove(PathHelper::toPath(f.paths.favoritesFile));
}

TEST_F(MainWindowFavoritesTest, ADropOfSeveralRowsFlagsOnlyTheFirst)
{
    ASSERT_EQ(flags().size(), 2u);
    // Both rows go in with one call, as a drop delivers them. "cool" lands in row 0 and gets the
    // flag; "warm" in row 1 doesn't.
    f.window->favoritesModel()->invisibleRootItem()->insertRows(0, {item("cool"), item("warm")});
    EXPECT_EQ(flags(), (std::map<std::string, bool>{{"cool", true}, {"warm", false}}));

    // The panel's delete report takes the flag off by name, also from an item that the
    // search hides at the time.
    f.window->textChanged(QStringLiteral("warm"));
    f.window->removeFavoritesFromThumbCanvas(QStringLiteral("cool"), false);
    // The search is lifted before the flags are read, so that "cool" can be found again; at()
    // throws for a name that isn't in the map.
    f.window->textChanged(QString());
    EXPECT_FALSE(flags().at("cool"));
}

TEST(MainWindowTest, WithoutNewsTheUpdateButtonShowsTheUpToDatePageAndAsksAgainNextTime)
{
    MainWindowFixture f;
    QString title, page;
    // The answer has to be set up before the click, which returns only once the modal dialog has
    // closed. Title and page are copied inside, while the dialog surely exists.
    const auto ran = test::answerNextModal<HMUpdateDialog>([&](HMUpdateDialog* dialog) {
        title = dialog->windowTitle();
        page = dialog->textBrowser->toPlainText();
        dialog->close();
    });
    toggle(*f.window, "Check for Updates")->click();
    // If the dialog never came up, both strings would still be empty and the checks below would
    // mislead.
    ASSERT_TRUE(*ran);
    EXPECT_EQ(title, QStringLiteral("Orvane is up-to-date"));
    EXPECT_TRUE(page.contains(QStringLiteral("Your version of Orvane is up-to-date! Congratulations!"))) << page.toStdString();
    // Written into the product folder, which the window made: the next start asks at once.
    VersionChecker next;
    // This checker is new and knows only what the cache holds. The expected value is the start of
    // Unix time, long past, so a check is due.
    next.readCache();
    EXPECT_EQ(next.getVersionInfo(3), QStringLiteral("19700101T000000"));
}

TEST(MainWindowTest, APanicShowsItsTextAndReportsItsCode)
{
    struct Case {
        ReturnCode code;
        const char* text;
    };
    // Running out of memory has a text of its own; other codes, even a bare 7, share the general
    // one but are still reported unchanged.
    for (const Case& c : {Case{RC_OUT_OF_MEMORY, "Sorry! Orvane has run out of memory and must exit."},
                          Case{RC_RENDER_FAILED, "Sorry! Orvane has had a fatal error and must exit."},
                          Case{7, "Sorry! Orvane has had a fatal error and must exit."}}) {
        MainWindowFixture f;
        // The scripted layer must stand before the panic, so that the message is recorded here and
        // can be inspected.
        util::ScriptedDialogLayer dialogs;
        f.window->panicking(QStringLiteral("it broke"), c.code);
        EXPECT_EQ(f.result, c.code);
        ASSERT_EQ(dialogs.prompts().size(), 1u);
        EXPECT_EQ(dialogs.prompts()[0].kind, util::ScriptedDialogLayer::Kind::Critical);
        EXPECT_EQ(dialogs.prompts()[0].text, QString::fromLatin1(c.text));
        EXPECT_FALSE(f.window->isEnabled());
    }
}

TEST(MainWindowTest, ASecondPanicSchedulesNoSecondClose)
{
    MainWindowFixture f;
    util::ScriptedDialogLayer dialogs;
    // Counts close events on their way to the window. Returning false lets them through, so the
    // window behaves as it would unwatched.
    struct CloseCounter : QObject {
        int closes = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            closes += event->type() == QEvent::Close;
            return false;
        }
    } counter;
    f.window->installEventFilter(&counter);
    f.window->show();
    f.window->panicking(QStringLiteral("first"), RC_OUT_OF_MEMORY);
    f.window->panicking(QStringLiteral("second"), RC_RENDER_FAILED);
    // The second panic still shows its message and its code replaces the first; only the close
    // must not be doubled.
    EXPECT_EQ(dialogs.prompts().size(), 2u);
    EXPECT_EQ(f.result, RC_RENDER_FAILED);
    // The close arrives through the event loop, which qWait() keeps running. Both panics came just
    // before, so a second close on the same delay would fall into this wait and be counted too.
    QTest::qWait(1300);
    EXPECT_EQ(counter.closes, 1);
    f.window->removeEventFilter(&counter);
}

} // namespace
} // namespace hm
